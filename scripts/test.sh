#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the sanitizer build (address
# and undefined behaviour), the same suite built with clang, clang-tidy over
# every source file, and a short run of every fuzz target. Every build treats
# warnings as errors.
#   scripts/test.sh          all of them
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

echo "== clang preset"
cmake --preset clang
cmake --build --preset clang -j"$jobs"
ctest --preset clang -j"$jobs"

echo "== clang-tidy"
scripts/clang-tidy.sh

if [[ -x fuzz/run-all.sh ]]; then
  echo "== fuzz targets"
  fuzz/run-all.sh
fi
