#!/usr/bin/env bash
# Formats each manual page as man(1) shows it and fails on any warning of man
# or groff, or when the page lacks its name and synopsis.
#   manpage_test.sh PAGE...
set -euo pipefail
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80
status=0
for page in "$@"; do
  name=$(basename "$page")
  name=${name%.gz}
  name=${name%.*}
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || {
    echo "FAIL $page: man failed: $warnings"
    status=1
    continue
  }
  if [[ -n $warnings ]]; then
    echo "FAIL $page: warnings:"
    echo "$warnings"
    status=1
    continue
  fi
  text=$(man -l "$page" 2>/dev/null | col -b)
  bad=0
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    if ! grep -q "^$heading\$" <<<"$text"; then
      echo "FAIL $page: no $heading section"
      bad=1
    fi
  done
  if ! grep -q "^       $name - " <<<"$text"; then
    echo "FAIL $page: the NAME section does not name $name"
    bad=1
  fi
  if ((bad)); then status=1; else echo "ok   $page"; fi
done
exit $status
