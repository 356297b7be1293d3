#!/usr/bin/env python3
"""corvzip create against the compressors of the time, member by member: each
shrunk, reduced or imploded member of the archives given is extracted and
compressed again by `corvzip create` with the same method (for implode, the
same window and literal tree), and the two compressed sizes are set side by
side, with the totals.

    bench/real_sizes.py [--corvzip build/bin/corvzip] [--all] ARCHIVE_OR_DIR...

Prints a table of the members (only those larger than the original unless
--all) and the total ratio. Exit code 1 when a member comes out larger than
the original or the total ratio is above --most (0.95 unless given).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = {1: "shrink", 2: "reduce1", 3: "reduce2", 4: "reduce3", 5: "reduce4", 6: "implode"}


def archives_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if name.upper().endswith(".ZIP"):
                    yield os.path.join(path, name)
        else:
            yield path


def options_of(info):
    options = ["--method", NAMES[info.compress_type]]
    if info.compress_type == 6:
        options += ["--implode-window", "8k" if info.flag_bits & 2 else "4k",
                    "--literal-tree", "on" if info.flag_bits & 4 else "off"]
    return options


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corvzip", default=os.path.join(ROOT, "build", "bin", "corvzip"))
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--most", type=float, default=0.95)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    corvzip = os.path.abspath(args.corvzip)
    work = tempfile.mkdtemp(prefix="real-sizes-")
    rows, theirs_total, ours_total, larger = [], 0, 0, 0
    try:
        for archive in archives_of(args.paths):
            into = os.path.join(work, os.path.basename(archive))
            subprocess.run([corvzip, "extract", "-q", archive, "-d", into, "--keep-paths"],
                           check=True, stdout=subprocess.DEVNULL)
            for info in zipfile.ZipFile(archive).infolist():
                if info.compress_type not in NAMES:
                    continue
                made = os.path.join(work, "made.zip")
                subprocess.run([corvzip, "create", "-q", "--overwrite", "--host-names"] +
                               options_of(info) + [made, info.filename], check=True, cwd=into)
                ours = zipfile.ZipFile(made).infolist()[0].compress_size
                theirs = info.compress_size
                theirs_total += theirs
                ours_total += ours
                larger += ours > theirs
                rows.append((os.path.basename(archive), info.filename, " ".join(options_of(info)[1:]),
                             info.file_size, theirs, ours))
            shutil.rmtree(into)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("| archive | member | method | size | original | corvzip | ratio |")
    print("|---|---|---|---:|---:|---:|---:|")
    for archive, name, method, size, theirs, ours in rows:
        if args.all or ours > theirs:
            print("| %s | %s | %s | %d | %d | %d | %.4f |" % (archive, name, method, size, theirs, ours,
                                                           ours / theirs))
    ratio = ours_total / theirs_total if theirs_total else 1.0
    print("\n%d members, %d larger; original %d bytes, corvzip %d: %.4f" %
          (len(rows), larger, theirs_total, ours_total, ratio))
    return 1 if larger or ratio > args.most else 0


if __name__ == "__main__":
    sys.exit(main())
