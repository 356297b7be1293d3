#!/usr/bin/env python3
"""Archives the usual tools write, read by corvzip and by each peer side by side.

Info-ZIP zip (also streamed, with data descriptors), Python's zipfile, 7-Zip
and bsdtar each make an archive of the same tree at run time: text, a
program, an empty file and directory, long names four directories deep, a
UTF-8 name, a symbolic link and a ZIP stored inside. Each archive, a copy
with one byte flipped a third of the way in and a copy cut at 70 %, is
extracted by corvzip (with and without --salvage), unzip, 7-Zip and bsdtar.
A line per case gives each reader's exit code and how many entries it wrote
exactly as they are in the tree; below it, anything a peer writes exactly
that corvzip does not.

    python3 bench/peer_reading.py --corvzip build/bin/corvzip
"""
import argparse, hashlib, os, shutil, subprocess, sys, tempfile, zipfile, random

def sh(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, shell=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

def make_inputs(d):
    os.makedirs(d, exist_ok=True)
    rnd = random.Random(7)
    words = ["SETUP", "copies", "the", "files", "to", "your", "hard", "disk", "GO.BAT"]
    text = "".join(" ".join(rnd.choice(words) for _ in range(9)) + "\r\n" for _ in range(3000))
    open(f"{d}/README.TXT", "w", newline="").write(text)
    open(f"{d}/PROGRAM.EXE", "wb").write(bytes(rnd.getrandbits(8) for _ in range(40000)) + b"\0" * 20000)
    open(f"{d}/EMPTY.DAT", "wb").close()
    deep = d + "/" + "/".join(["long directory name number %d" % i for i in range(4)])
    os.makedirs(deep)
    open(deep + "/" + "a file name that goes on and on " * 6 + ".txt", "w").write(text[:5000])
    open(f"{d}/caf\u00e9 \u00fcber.txt", "w").write("utf-8 name\n")
    os.makedirs(f"{d}/EMPTYDIR")
    with zipfile.ZipFile(f"{d}/INNER.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("IN1.TXT", text[:20000]); z.writestr("IN2.TXT", "inner\r\n")
    os.symlink("README.TXT", f"{d}/LINK.TXT")

PY = "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('OUT.ZIP','w',zipfile.{m})\nfor r,ds,fs in os.walk('.'):\n  for n in sorted(ds+fs):\n    p=os.path.relpath(os.path.join(r,n))\n    if p!='OUT.ZIP': z.write(p)\nz.close()\""
MAKERS = [
    ("zip", "zip -q -r -y OUT.ZIP ."),
    ("zip-stored", "zip -q -r -0 -y OUT.ZIP ."),
    ("zip-streamed", "zip -q -r -y - . > ../OUT.ZIP && mv ../OUT.ZIP OUT.ZIP"),
    ("zip-bzip2", "zip -q -r -Z bzip2 OUT.ZIP ."),
    ("python-deflate", PY.format(m="ZIP_DEFLATED")),
    ("python-stored", PY.format(m="ZIP_STORED")),
    ("python-bzip2", PY.format(m="ZIP_BZIP2")),
    ("python-lzma", PY.format(m="ZIP_LZMA")),
    ("7zz", "7zz a -tzip -bd -snl OUT.ZIP . >/dev/null"),
    ("7zz-deflate64", "7zz a -tzip -mm=Deflate64 -bd OUT.ZIP . >/dev/null"),
    ("7zz-lzma", "7zz a -tzip -mm=LZMA -bd OUT.ZIP . >/dev/null"),
    ("7zz-ppmd", "7zz a -tzip -mm=PPMd -bd OUT.ZIP . >/dev/null"),
    ("7zz-bzip2", "7zz a -tzip -mm=BZip2 -bd OUT.ZIP . >/dev/null"),
    ("7zz-aes", "7zz a -tzip -mem=AES256 -psecret -bd OUT.ZIP . >/dev/null"),
    ("bsdtar", "bsdtar --format zip -cf ../OUT.ZIP . && mv ../OUT.ZIP OUT.ZIP"),
    ("bsdtar-stored", "bsdtar --format zip --options zip:compression=store -cf ../OUT.ZIP . && mv ../OUT.ZIP OUT.ZIP"),
    ("bsdtar-pipe", "bsdtar --format zip -cf - . | cat > ../OUT.ZIP && mv ../OUT.ZIP OUT.ZIP"),
]

def readers(corvzip):
    return [
        ("corvzip", f"'{corvzip}' extract --keep-paths --password secret -d OUT ARCHIVE"),
        ("corvzip-salvage", f"'{corvzip}' extract --salvage --keep-paths --password secret -d OUT ARCHIVE"),
        ("unzip", "unzip -q -o -P secret ARCHIVE -d OUT"),
        ("7zz", "7zz x -y -bd -psecret -oOUT ARCHIVE"),
        ("bsdtar", "mkdir -p OUT && bsdtar --passphrase secret -xf ARCHIVE -C OUT"),
    ]

def tree(d):
    out = {}
    for r, ds, fs in os.walk(d):
        for n in ds + fs:
            p = os.path.join(r, n); rel = os.path.relpath(p, d)
            if os.path.islink(p): out[rel] = "-> " + os.readlink(p)
            elif os.path.isdir(p): out[rel] = "dir"
            else: out[rel] = hashlib.sha1(open(p, "rb").read()).hexdigest()[:10]
    return out

def damage(src, kind, dst):
    data = bytearray(open(src, "rb").read())
    if kind == "flip":
        data[len(data) // 3] ^= 0x55
    elif kind == "cut70":
        data = data[: len(data) * 7 // 10]
    open(dst, "wb").write(data)

def main():
    ap = argparse.ArgumentParser(); ap.add_argument("--corvzip", required=True)
    ap.add_argument("--damage", default="none,flip,cut70")
    a = ap.parse_args()
    a.corvzip = os.path.abspath(a.corvzip)
    work = tempfile.mkdtemp(prefix="peers-")
    for name, cmd in MAKERS:
        src = f"{work}/{name}/in"; make_inputs(src)
        r = sh(cmd, src)
        if r.returncode != 0 or not os.path.exists(f"{src}/OUT.ZIP"):
            print(f"{name}: maker failed: {r.stdout.decode()[:200]}"); continue
        arch = f"{work}/{name}/{name}.zip"; shutil.move(f"{src}/OUT.ZIP", arch)
        for kind in a.damage.split(","):
            target = arch if kind == "none" else f"{work}/{name}/{name}-{kind}.zip"
            if kind != "none": damage(arch, kind, target)
            results = {}
            for rname, rcmd in readers(a.corvzip):
                od = f"{work}/{name}/{kind}-{rname}"; os.makedirs(od)
                r = sh(rcmd.replace("ARCHIVE", target).replace("OUT", od), work)
                results[rname] = (r.returncode, tree(od), r.stdout.decode(errors="replace"))
            if kind == "none": reference = results["corvzip"][1]
            base = results["corvzip-salvage" if kind != "none" else "corvzip"][1]
            exact = {k: {p for p, h in v[1].items() if reference.get(p) == h} for k, v in results.items()}
            line = f"{name:15} {kind:6} " + " ".join(f"{k}:rc{v[0]}/{len(exact[k])}" for k, v in results.items())
            print(line)
            for k, v in results.items():
                if k.startswith("corvzip"): continue
                extra = {p: v[1][p] for p in exact[k] if base.get(p) != v[1][p]}
                if extra:
                    print(f"    {k} recovers exactly what corvzip does not: {sorted(extra)[:6]}")
            if kind == "none" and len(base) < max(len(v[1]) for v in results.values()):
                print("    corvzip output:", results["corvzip"][2][:600])
    print("work:", work)

main()
