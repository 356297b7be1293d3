#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over every source file the
# clang preset builds and over the fuzz targets, several files at once, and
# fails on any finding. The tests get every check but the static analyzer's,
# which costs four times the rest on GoogleTest's expansions and finds what
# the sanitizer build already runs into there, the two that weigh an
# allocation in a loop against plain code (reserve, string concatenation) and
# the widening of products, which in tests are sizes such as 64 * 1024.
#   scripts/clang-tidy.sh            the whole tree
#   TIDY_JOBS=4 scripts/clang-tidy.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${TIDY_JOBS:-$(nproc)}
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)

# The compilation databases: configuring is enough, nothing needs building.
cmake --preset clang >/dev/null
cmake --preset fuzz >/dev/null

# run-clang-tidy colours its output and names every file it starts; keep the
# findings.
run() {
  local log rc=0
  log=$(mktemp)
  "$tidy" -quiet -j"$jobs" "$@" >"$log" 2>&1 || rc=$?
  sed -e 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -Ev '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? generated\.$)' || true
  rm -f "$log"
  return "$rc"
}

status=0
run -p build-clang "^$root/(?!fuzz/)(?!.*/tests/)(?!testsupport/)" || status=1
tests_leave_out=-clang-analyzer-*,-performance-inefficient-string-concatenation
tests_leave_out+=,-performance-inefficient-vector-operation,-bugprone-implicit-widening-of-multiplication-result
run -p build-clang -checks="$tests_leave_out" "^$root/(.*/tests/|testsupport/)" || status=1
run -p build-fuzz "^$root/fuzz/" || status=1
if ((status)); then
  echo "clang-tidy: findings above" >&2
else
  echo "clang-tidy: clean"
fi
exit "$status"
