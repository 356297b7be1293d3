#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the sanitizer build (address
# and undefined behaviour) and a short run of every fuzz target.
#   scripts/test.sh          all three
#   scripts/test.sh quick    the optimised build's tests only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/setup-deps.sh test

echo "== default preset"
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

[[ "${1:-all}" == "quick" ]] && exit 0

echo "== asan preset"
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

if [[ -x fuzz/run-all.sh ]]; then
  echo "== fuzz targets"
  fuzz/run-all.sh
fi
