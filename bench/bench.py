#!/usr/bin/env python3
"""Times `corvzip test` against `7zz t` (or `7z t`) and `unzip -tq` on one
large archive per method and prints the median throughput of each and the
ratio of ours to the fastest peer.

    bench/bench.py [--corvzip build/bin/corvzip] [--megabytes 64] [--runs 7]
                   [--methods stored,shrink,reduce,implode,deflate] [--keep DIR]

The archives are built at benchmark time in a temporary directory from the
intact members of the test archives in testdata/decoders (deflate: of
bench/archives/deflate.zip, Info-ZIP zip -9 of the realistic members): the
members of a method are repeated under new names until their output reaches the size
asked for. Each member's local record is copied as it stands (header fields
and compressed data), only its name replaced by the new one, since the peers
insist that the local and central names agree; a new central directory and
end record follow. Members under 1 KiB are left out, so that the figures
measure decoding rather than the per-member work around it.

Throughput is the members' uncompressed bytes divided by the wall time of
the whole command, in MB/s (10^6 bytes). The tools run alternately, one run
of each per round, after one warm-up round. Peers that do not decode a method
(no packaged peer decodes reduce) are left out of its row.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTDATA = os.path.join(ROOT, "testdata", "decoders")

METHODS = {
    "stored": {0},
    "shrink": {1},
    "reduce": {2, 3, 4, 5},
    "implode": {6},
    "deflate": {8},
}
PEERS_DECODING = {"stored": True, "shrink": True, "reduce": False, "implode": True,
                  "deflate": True}
# Groups whose members come from one archive of bench/archives (every member
# intact) rather than from the test archives.
BENCH_ARCHIVES = {"deflate": "deflate.zip"}
SMALLEST_MEMBER = 1024
LOCAL_SIGNATURE = 0x04034B50


def intact_members():
    """(archive path, member name) of every member expected to extract."""
    members = set()
    with open(os.path.join(TESTDATA, "expected.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if fields[1] != "*" and fields[3] == "0":
                members.add((fields[0], fields[1]))
    return members


def collect(method_group):
    """The distinct local records of the group's methods: (header, extra,
    data, uncompressed size, info)."""
    wanted = METHODS[method_group]
    if method_group in BENCH_ARCHIVES:
        path = os.path.join(ROOT, "bench", "archives", BENCH_ARCHIVES[method_group])
        intact = {(path, info.filename) for info in zipfile.ZipFile(path).infolist()}
    else:
        intact = intact_members()
    seen = set()
    records = []
    for archive in sorted({a for a, _ in intact}):
        path = os.path.join(TESTDATA, archive)
        raw = open(path, "rb").read()
        for info in zipfile.ZipFile(path).infolist():
            if (archive, info.filename) not in intact or info.compress_type not in wanted:
                continue
            if info.file_size < SMALLEST_MEMBER:
                continue
            at = info.header_offset
            header = bytearray(raw[at:at + 30])
            if struct.unpack_from("<I", header)[0] != LOCAL_SIGNATURE:
                continue
            name_length, extra_length = struct.unpack_from("<HH", header, 26)
            extra = raw[at + 30 + name_length:at + 30 + name_length + extra_length]
            start = at + 30 + name_length + extra_length
            data = raw[start:start + info.compress_size]
            key = hashlib.sha256(bytes(header[4:26]) + data).digest()
            if key in seen:
                continue
            seen.add(key)
            records.append((header, extra, data, info))
    return records


def build_archive(path, records, target_bytes):
    """Repeats the records under new names until target_bytes of output;
    returns (member count, uncompressed bytes)."""
    central = bytearray()
    offset = 0
    total = 0
    count = 0
    with open(path, "wb") as out:
        while total < target_bytes and count < 65000:
            header, extra, data, info = records[count % len(records)]
            ext = os.path.splitext(info.filename)[1][:4]
            name = f"M{count:06d}{ext}".encode("ascii")
            local = bytearray(header)
            struct.pack_into("<H", local, 26, len(name))
            out.write(local + name + extra + data)
            version_needed, _, _, mod_time, mod_date = struct.unpack_from("<HHHHH", header, 4)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, version_needed,
                                   info.flag_bits, info.compress_type, mod_time, mod_date, info.CRC,
                                   info.compress_size, info.file_size, len(name), 0, 0, 0, 0, 0,
                                   offset) + name
            offset += len(local) + len(name) + len(extra) + len(data)
            total += info.file_size
            count += 1
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), offset, 0))
    return count, total


def tools(corvzip, method_group):
    found = [("corvzip", [corvzip, "test"])]
    if PEERS_DECODING[method_group]:
        seven = shutil.which("7zz") or shutil.which("7z")
        if seven:
            found.append((os.path.basename(seven), [seven, "t"]))
        if shutil.which("unzip"):
            found.append(("unzip", ["unzip", "-tq"]))
    return found


def time_once(command, archive):
    start = time.perf_counter()
    result = subprocess.run(command + [archive], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corvzip", default=os.path.join(ROOT, "build", "bin", "corvzip"))
    parser.add_argument("--megabytes", type=float, default=64, help="output per archive (10^6 bytes)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--methods", default="stored,shrink,reduce,implode,deflate")
    parser.add_argument("--keep", help="build the archives in this directory and keep them")
    args = parser.parse_args()
    if not os.access(args.corvzip, os.X_OK):
        sys.exit(f"{args.corvzip}: not built (cmake --preset default && cmake --build --preset default)")

    workdir = args.keep or tempfile.mkdtemp(prefix="corvane-bench-")
    os.makedirs(workdir, exist_ok=True)
    rows = []
    try:
        for group in args.methods.split(","):
            records = collect(group)
            if not records:
                print(f"{group}: no members", file=sys.stderr)
                continue
            archive = os.path.join(workdir, f"{group.upper()}.ZIP")
            count, total = build_archive(archive, records, args.megabytes * 1e6)
            runners = tools(args.corvzip, group)
            times = {name: [] for name, _ in runners}
            failed = set()
            for round_number in range(args.runs + 1):
                order = runners if round_number % 2 == 0 else list(reversed(runners))
                for name, command in order:
                    seconds, code = time_once(command, archive)
                    if code != 0:
                        failed.add(name)
                    if round_number > 0:  # the first round only warms the caches
                        times[name].append(seconds)
            speeds = {name: total / statistics.median(t) / 1e6 for name, t in times.items()}
            rows.append((group, count, total, speeds, failed, len(records)))
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)

    names = []
    for _, _, _, speeds, _, _ in rows:
        for name in speeds:
            if name not in names:
                names.append(name)
    header = f"{'method':<8} {'members':>8} {'MB':>7}" + "".join(f" {n + ' MB/s':>13}" for n in names)
    header += f" {'ours/fastest peer':>18}"
    print(header)
    for group, count, total, speeds, failed, distinct in rows:
        line = f"{group:<8} {count:>8} {total / 1e6:>7.1f}"
        for n in names:
            if n in speeds:
                mark = "!" if n in failed else ""
                line += f" {speeds[n]:>12.0f}{mark or ' '}"
            else:
                line += f" {'-':>13}"
        peers = [v for n, v in speeds.items() if n != "corvzip" and n not in failed]
        line += f" {speeds['corvzip'] / max(peers):>17.2f}x" if peers else f" {'(no peer)':>18}"
        print(line)
    if any(failed for *_, failed, _ in rows):
        print("! the tool reported a failure for this archive (exit status not 0)")


if __name__ == "__main__":
    main()
