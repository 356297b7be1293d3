# shellcheck shell=bash disable=SC2034  # corvzip, work and failed are the caller's
# Sourced by the slow bench scripts that work on sparse files, after
# `set -euo pipefail`, with a name for their work folder and their arguments:
#   source "$(dirname "$0")/sparse_run.sh" NAME "$@"
# Reads [--corvzip PATH] [--keep DIR], sets corvzip, work (a new folder
# corvane-NAME.XXXXXX, removed at exit unless --keep names one) and failed,
# enters work and defines check.
root=$(cd "$(dirname "$0")/.." && pwd)
corvzip="$root/build/bin/corvzip"
keep=""
work_name=$1
shift
while (($#)); do
  case "$1" in
    --corvzip) corvzip=$(realpath "$2"); shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: $0 [--corvzip PATH] [--keep DIR]" >&2; exit 2 ;;
  esac
done
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/corvane-$work_name.XXXXXX")}
mkdir -p "$work"
[[ -n "$keep" ]] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failed=0
# Runs a command, its output in $work/.stdout and its errors in $work/err,
# and says ok with the seconds it took, or FAIL with the last lines of its
# errors (and sets failed).
check() {  # description, command...
  local what=$1; shift
  local start=$SECONDS
  if "$@" >"$work/.stdout" 2>"$work/err"; then
    echo "ok    $what ($((SECONDS - start)) s)"
  else
    echo "FAIL  $what: $(tail -n 3 "$work/err")"; failed=1
  fi
}
