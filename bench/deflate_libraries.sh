#!/usr/bin/env bash
# Measures the three deflate decoders Debian packages (zlib, libdeflate,
# Intel ISA-L) on the same raw-deflate stream, the form of a ZIP method 8
# member, and prints one row per library: inflate throughput (uncompressed
# MB/s), with the CRC-32 added, and the memory one member needs.
#
#   bench/deflate_libraries.sh [FILE...]
#
# Without files the corpus is a mix an old software collection holds: the
# text of the system's manual pages, licences and headers, and programs.
# Needs zlib1g-dev, libdeflate-dev and libisal-dev.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -O2 -std=c++20 -o "$work/deflate_libraries" "$root/bench/deflate_libraries.cpp" \
  -lz -ldeflate -lisal

if (($# == 0)); then
  # About 24 MB of text and 24 MB of programs (head ends the pipes early).
  { find /usr/include /usr/share/common-licenses -type f 2>/dev/null | sort |
    xargs cat 2>/dev/null | head -c 24000000 >"$work/text"; } || true
  { find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f 2>/dev/null | sort |
    xargs cat 2>/dev/null | head -c 24000000 >"$work/programs"; } || true
  set -- "$work/text" "$work/programs"
fi
for level in 6 9; do
  "$work/deflate_libraries" "$@" --level "$level" --runs 7
done
