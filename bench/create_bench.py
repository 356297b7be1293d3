#!/usr/bin/env python3
"""corvzip create's benchmark: the size and speed of each method and of
--method best, and every archive made checked by the decoders.

    bench/create_bench.py [--corvzip build/bin/corvzip]
                          [--compressor-bench build/bin/compressor_bench]
                          [--megabytes 20] [--real DIR ...] [--methods ...]
                          [--jobs 1,2,4] [--runs 3] [--dir DIR]

The set is mixed content: the 54 members of bench/archives (text,
executables, repetitive and incompressible data, 8 KiB to 512 KiB) and the
members of the archives in every --real DIR (such as testdata/decoders/real,
real PKZIP archives of images and text), repeated in directories of their own
until the set holds --megabytes MB. Each method makes an archive of the whole set with
`corvzip create -r -q --method M`, one job; --method best also with each
--jobs count. Throughput is the set's bytes over the wall time of the run, in
MB/s (10^6 bytes), the median of --runs runs after a warm-up run.

Checks, after the timing: --method best is no larger than the smallest
single method; the archives of every jobs count are the same bytes; every
archive passes `corvzip test` and the reference decoders
(compressor_bench check), and, but for the reduced ones, which no packaged
peer decodes, `unzip -t` and `7zz t`. The exit code is 1 when a check fails.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
METHODS = ["store", "shrink", "reduce1", "reduce2", "reduce3", "reduce4", "implode", "implode-4k-off",
           "implode-4k-on", "implode-8k-off", "implode-8k-on", "best"]


def method_options(method):
    """corvzip create's options for a method of the list: implode-WINDOW-TREE
    (such as implode-4k-off) fixes the window and the literal tree."""
    if method.startswith("implode-"):
        _, window, tree = method.split("-")
        return ["--method", "implode", "--implode-window", window, "--literal-tree", tree]
    return ["--method", method]


def extract(corvzip, archive, into):
    subprocess.run([corvzip, "extract", "-q", archive, "-d", into, "--keep-paths"], check=True,
                   stdout=subprocess.DEVNULL)


def set_bytes(path):
    total = 0
    for top, _, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(top, f)) for f in files)
    return total


def build_set(corvzip, real_dirs, megabytes, workdir):
    """The mixed set in workdir/set: one copy of every source in set/0, then
    copies set/1, set/2, ... until it holds megabytes MB."""
    first = os.path.join(workdir, "set", "0")
    os.makedirs(first)
    extract(corvzip, os.path.join(ROOT, "bench", "archives", "implode8k3.zip"),
            os.path.join(first, "mixed"))
    archives = []
    for d in real_dirs:
        archives += [os.path.join(d, a) for a in sorted(os.listdir(d)) if a.upper().endswith(".ZIP")]
    for i, archive in enumerate(archives):
        extract(corvzip, archive, os.path.join(first, "r%02d" % i))
    one = set_bytes(first)
    copies = 1
    while one * copies < megabytes * 1e6:
        shutil.copytree(first, os.path.join(workdir, "set", str(copies)))
        copies += 1
    return set_bytes(os.path.join(workdir, "set"))


def timed_create(corvzip, workdir, method, jobs, out):
    command = [corvzip, "create", "-q", "--overwrite"] + method_options(method) + [
        "-j", str(jobs), "--date", "1993-06-15", out, "-r", "set"]
    start = time.perf_counter()
    subprocess.run(command, check=True, cwd=workdir)
    return time.perf_counter() - start


def without_reduced(corvzip, archive):
    """The archive, or a copy without its reduced members (which no packaged
    peer decodes), made by corvzip create --delete; None when nothing is left."""
    members = zipfile.ZipFile(archive).infolist()
    reduced = [m.filename for m in members if 2 <= m.compress_type <= 5]
    if not reduced:
        return archive
    if len(reduced) == len(members):
        return None
    copy = archive[:-4] + "-peers.zip"
    shutil.copyfile(archive, copy)
    subprocess.run([corvzip, "create", "-q", copy, "--delete", "-@", "-"], check=True,
                   input="\n".join(reduced).encode())
    return copy


def quiet(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corvzip", default=os.path.join(ROOT, "build", "bin", "corvzip"))
    parser.add_argument("--compressor-bench",
                        default=os.path.join(ROOT, "build", "bin", "compressor_bench"))
    parser.add_argument("--megabytes", type=float, default=20)
    parser.add_argument("--real", action="append", default=[])
    parser.add_argument("--methods", default=",".join(METHODS))
    parser.add_argument("--jobs", default="1,2,4")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir")
    args = parser.parse_args()
    corvzip = os.path.abspath(args.corvzip)
    workdir = tempfile.mkdtemp(prefix="create-bench-", dir=args.dir or os.path.join(ROOT, "build"))
    failures = 0
    try:
        total = build_set(corvzip, args.real, args.megabytes, workdir)
        print("set: %.1f MB in %s\n" % (total / 1e6, os.path.join(workdir, "set")))
        print("| method | jobs | MB/s | archive bytes | of the set |")
        print("|---|---:|---:|---:|---:|")
        sizes, made = {}, []
        for method in args.methods.split(","):
            jobs_list = [int(j) for j in args.jobs.split(",")] if method == "best" else [1]
            for jobs in jobs_list:
                out = os.path.join(workdir, "%s-%d.zip" % (method, jobs))
                timed_create(corvzip, workdir, method, jobs, out)  # warm-up
                times = [timed_create(corvzip, workdir, method, jobs, out) for _ in range(args.runs)]
                size = os.path.getsize(out)
                sizes[(method, jobs)] = size
                made.append((method, jobs, out))
                print("| %s | %d | %.1f | %d | %.4f |" % (method, jobs, total / statistics.median(times) / 1e6,
                                                         size, size / total))
                sys.stdout.flush()
        print()
        singles = {m: s for (m, j), s in sizes.items() if m != "best"}
        best = [(j, s) for (m, j), s in sizes.items() if m == "best"]
        if singles and best:
            smallest = min(singles, key=singles.get)
            for jobs, size in best:
                ok = size <= singles[smallest]
                failures += not ok
                print("%s best (%d jobs) %d against the smallest single method, %s, %d" %
                      ("ok  " if ok else "FAIL", jobs, size, smallest, singles[smallest]))
        outputs = {}
        for method, jobs, out in made:
            if method == "best":
                outputs.setdefault(open(out, "rb").read(), []).append(jobs)
        if len(outputs) > 1:
            failures += 1
            print("FAIL best's archives differ between jobs counts: %s" % list(outputs.values()))
        for method, jobs, out in made:
            checks = [("corvzip test", [corvzip, "test", "-q", out]),
                      ("reference decoders", [args.compressor_bench, "check", out])]
            peers = without_reduced(corvzip, out)
            if peers is not None:
                checks += [("unzip -t", ["unzip", "-tqq", peers]), ("7zz t", ["7zz", "t", peers])]
            for label, command in checks:
                if shutil.which(command[0]) is None and not os.path.exists(command[0]):
                    continue
                if quiet(command) != 0:
                    failures += 1
                    print("FAIL %s of %s" % (label, os.path.basename(out)))
        print("%d archives checked, %d failures" % (len(made), failures))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
