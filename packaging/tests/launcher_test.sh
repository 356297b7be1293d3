#!/usr/bin/env bash
# corvane-install on a tree laid out as installed, with a stand-in for the
# kit's installer that prints the drive table it was given: the kit becomes
# A: whatever the user's DOSDRIVES says, the user's other entries pass
# unchanged (spaces, glob characters), and a missing kit, a kit path that
# DOSDRIVES cannot carry and a stray argument are refused.
#   launcher_test.sh CONFIGURED_LAUNCHER KIT_DIR_RELATIVE_TO_PREFIX
set -uo pipefail
launcher=$1 kitdir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# make_tree PREFIX: bin/corvane-install and the stand-in kit under PREFIX.
make_tree() {
  mkdir -p "$1/bin" "$1/$kitdir"
  cp "$launcher" "$1/bin/corvane-install"
  # shellcheck disable=SC2016 # the stand-in expands them when it runs
  printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$DOSDRIVES" "$#"\n' >"$1/$kitdir/install"
  chmod +x "$1/bin/corvane-install" "$1/$kitdir/install"
}

# check NAME EXPECTED_CODE EXPECTED_OUTPUT_PATTERN COMMAND...
check() {
  local name=$1 code=$2 pattern=$3
  shift 3
  local output status
  output=$("$@" 2>&1)
  status=$?
  # shellcheck disable=SC2053 # the expected output is a glob pattern
  if [[ $status -eq $code && $output == $pattern ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit code $status, output '$output'"
    failures=$((failures + 1))
  fi
}

prefix="$work/a prefix"
make_tree "$prefix"
kit=$(cd "$prefix/$kitdir" && pwd -P)
run="$prefix/bin/corvane-install"

check "no DOSDRIVES: A: alone" 0 "A=$kit|0" env -u DOSDRIVES "$run"
check "empty DOSDRIVES" 0 "A=$kit|0" env DOSDRIVES= "$run"
check "the user's drives follow the kit" 0 "A=$kit;C=/home/me/dos c;D=/mnt|0" \
  env "DOSDRIVES=C=/home/me/dos c;D=/mnt" "$run"
check "entries for A in either case give way" 0 "A=$kit;C=/c|0" \
  env "DOSDRIVES=a=/old;C=/c;A=/older" "$run"
check "no globbing, empty entries dropped" 0 "A=$kit;C=/*;D=/d?|0" \
  env "DOSDRIVES=C=/*;;D=/d?;" "$run"
check "the kit found through a symbolic link" 0 "A=$kit|0" \
  env -u DOSDRIVES sh -c 'ln -s "$1" "$2/link" && "$2/link"' sh "$run" "$work"
check "--version" 0 "corvane-install [0-9]*" "$run" --version
check "--help" 0 "Usage: corvane-install*" "$run" --help
check "an argument is refused" 2 "corvane-install: unexpected argument 'X'*" "$run" X

semicolon="$work/odd;prefix"
make_tree "$semicolon"
check "a kit path with ';'" 1 "corvane-install: the kit's directory *';'*" "$semicolon/bin/corvane-install"

missing="$work/missing"
make_tree "$missing"
rm "$missing/$kitdir/install"
check "a kit without its installer" 1 "corvane-install: the kit's installer *missing" \
  "$missing/bin/corvane-install"

((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
