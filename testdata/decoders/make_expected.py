#!/usr/bin/env python3
"""Writes expected.tsv: for every member of every archive here, the status the
engine is to end it with and, for the members that extract, the size and
CRC-32 their output must have.

The size and CRC-32 come from 7-Zip's own extraction (7zz) for the methods it
decodes (stored, shrunk, imploded); for reduced members, which it does not
decode, from the central directory. Run it again after adding an archive:
    testdata/decoders/make_expected.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z")

# Archives whose end record cannot be found: the whole archive fails.
NOT_A_ZIP = {"synth/c_trunc.zip", "synth/c_noeocd.zip"}

# Members damaged on purpose, with the status they end with.
DAMAGED = {
    ("synth/c_badcrc_store.zip", "S8193.TXT"): 19962,
    ("synth/c_badcrc_shrink.zip", "TEXT.TXT"): 19962,
    ("synth/c_badcrc_implode.zip", "PROG.EXE"): 19962,
    ("synth/c_shortdata.zip", "TEXT.TXT"): 19962,
}

DECODED_BY_7ZIP = {0, 1, 6}
UNKNOWN_METHOD = 19960
ENCRYPTED = 19961


def archives():
    for folder in ("real", "synth", "demo"):
        for name in sorted(os.listdir(os.path.join(HERE, folder))):
            if name.lower().endswith(".zip"):
                yield folder + "/" + name


def seven_zip_outputs(path, workdir):
    """Extracts the archive with 7-Zip; returns the folder (members it could
    not decode are missing or wrong there and are not used)."""
    out = os.path.join(workdir, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run([SEVEN_ZIP, "x", "-y", "-o" + out, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def main():
    if SEVEN_ZIP is None:
        sys.exit("7zz (Debian package 7zip) is needed")
    rows = ["# archive\tmember\tmethod\tstatus\tsize\tcrc32\toracle"]
    with tempfile.TemporaryDirectory() as workdir:
        for archive in archives():
            path = os.path.join(HERE, archive)
            if archive in NOT_A_ZIP:
                rows.append(f"{archive}\t*\t-\t9966\t-\t-\t-")
                continue
            out = seven_zip_outputs(path, workdir)
            for info in zipfile.ZipFile(path).infolist():
                key = (archive, info.filename)
                method = info.compress_type
                if info.flag_bits & 1:
                    status, size, crc, oracle = ENCRYPTED, "-", "-", "-"
                elif method > 6:
                    status, size, crc, oracle = UNKNOWN_METHOD, "-", "-", "-"
                elif key in DAMAGED:
                    status, size, crc, oracle = DAMAGED[key], "-", "-", "-"
                elif method in DECODED_BY_7ZIP:
                    with open(os.path.join(out, info.filename), "rb") as f:
                        data = f.read()
                    status, size, crc, oracle = 0, len(data), zlib.crc32(data), "7zz"
                    if crc != info.CRC or size != info.file_size:
                        sys.exit(f"{archive} {info.filename}: 7-Zip's output disagrees with the record")
                else:
                    status, size, crc, oracle = 0, info.file_size, info.CRC, "record"
                crc_text = crc if crc == "-" else f"{crc:08x}"
                rows.append(f"{archive}\t{info.filename}\t{method}\t{status}\t{size}\t{crc_text}\t{oracle}")
    with open(os.path.join(HERE, "expected.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
