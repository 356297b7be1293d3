#!/usr/bin/env bash
# The size limits of the formats, with zero streams (sparse files, no disk
# space): a 4 GiB - 1 member shrunk, the largest stored member an archive of
# less than 4 GiB holds, a stored one of 4 GiB - 1 refused (its archive would
# pass 4 GiB), and 2 GiB - 1 members reduced
# and imploded (the installer's decoders compare the output with the size as a
# signed 32-bit number, so corvzip create refuses those methods above it),
# each made by corvzip create and tested by corvzip, unzip and 7zz where they
# read the method. Slow (minutes); not part of the test suite.
#   bench/size_limits.sh [--corvzip build/bin/corvzip] [--keep DIR]
set -euo pipefail
# shellcheck source=sparse_run.sh source-path=SCRIPTDIR
source "$(dirname "$0")/sparse_run.sh" limits "$@"

truncate -s $((4 * 1024 * 1024 * 1024 - 1)) ZERO4G.DAT
truncate -s $((2 * 1024 * 1024 * 1024 - 1)) ZERO2G.DAT
truncate -s $((2 * 1024 * 1024 * 1024)) OVER2G.DAT
# The stored member with its local header, central record and end record.
truncate -s $((4 * 1024 * 1024 * 1024 - 1 - 30 - 46 - 22 - 2 * 11)) STORED.DAT
for pair in shrink:ZERO4G.DAT store:STORED.DAT; do
  method=${pair%%:*} file=${pair#*:}
  check "create $method $(stat -c %s "$file") bytes" "$corvzip" create "$method.zip" "$file" --method "$method"
  check "corvzip test $method" "$corvzip" test "$method.zip"
  command -v unzip >/dev/null && check "unzip -t $method" unzip -tqq "$method.zip"
  command -v 7zz >/dev/null && check "7zz t $method" 7zz t -bso0 -bsp0 "$method.zip"
done
if "$corvzip" create over-store.zip ZERO4G.DAT --method store >/dev/null 2>"$work/err"; then
  echo "FAIL  a stored member of 4 GiB - 1 was not refused"; failed=1
else
  echo "ok    stored 4 GiB - 1 refused: $(cat "$work/err")"
fi
for method in reduce4 implode; do
  check "create $method 2 GiB - 1" "$corvzip" create "$method.zip" ZERO2G.DAT --method "$method"
  check "corvzip test $method" "$corvzip" test "$method.zip"
  if [[ $method == implode ]]; then
    command -v unzip >/dev/null && check "unzip -t $method" unzip -tqq "$method.zip"
    command -v 7zz >/dev/null && check "7zz t $method" 7zz t -bso0 -bsp0 "$method.zip"
  fi
  if "$corvzip" create "over-$method.zip" OVER2G.DAT --method "$method" >/dev/null 2>"$work/err"; then
    echo "FAIL  $method of 2 GiB was not refused"; failed=1
  else
    echo "ok    $method of 2 GiB refused: $(cat "$work/err")"
  fi
done
ls -l ./*.zip
exit "$failed"
