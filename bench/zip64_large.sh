#!/usr/bin/env bash
# ZIP64 past 4 GiB, with zero streams (sparse files, little disk space): a
# stored member of 5 GiB, a deflated one of 5 GiB and a small member after
# them (its offset past 4 GiB), each archive made by Info-ZIP zip and by
# Python's zipfile where they are there, then listed, tested and extracted by
# corvzip, whose output is compared with the input. Slow (minutes); not part
# of the test suite.
#   bench/zip64_large.sh [--corvzip build/bin/corvzip] [--keep DIR]
set -euo pipefail
# shellcheck source=sparse_run.sh source-path=SCRIPTDIR
source "$(dirname "$0")/sparse_run.sh" zip64 "$@"

truncate -s $((5 * 1024 * 1024 * 1024)) ZERO5G.DAT
printf 'the member after the large one\n' > AFTER.TXT
archives=()
if command -v zip >/dev/null; then
  check "zip -0 (stored)" zip -q -0 zip-stored.zip ZERO5G.DAT AFTER.TXT && archives+=(zip-stored.zip)
  check "zip -1 (deflated)" zip -q -1 zip-deflated.zip ZERO5G.DAT AFTER.TXT && archives+=(zip-deflated.zip)
fi
if command -v python3 >/dev/null; then
  for method in ZIP_STORED ZIP_DEFLATED; do
    name=python-${method#ZIP_}.zip
    check "python zipfile $method" python3 -c "
import zipfile
with zipfile.ZipFile('$name', 'w', zipfile.$method, compresslevel=1 if '$method' == 'ZIP_DEFLATED' else None) as z:
    z.write('ZERO5G.DAT')
    z.write('AFTER.TXT')" && archives+=("$name")
  done
fi
for archive in "${archives[@]}"; do
  check "corvzip list $archive" "$corvzip" list "$archive"
  grep -q "5368709120" "$work/.stdout" || { echo "FAIL  $archive: the listing lacks the 5 GiB size"; failed=1; }
  check "corvzip test $archive" "$corvzip" test -q "$archive"
  rm -rf out
  check "corvzip extract $archive" "$corvzip" extract -q "$archive" -d out
  if [[ -f out/ZERO5G.DAT ]] && [[ $(stat -c %s out/ZERO5G.DAT) == $((5 * 1024 * 1024 * 1024)) ]] &&
     cmp -s out/AFTER.TXT AFTER.TXT; then
    echo "ok    $archive extracted whole"
  else
    echo "FAIL  $archive: the extracted files differ"; failed=1
  fi
  rm -rf out
done
ls -l ./*.zip
exit "$failed"
