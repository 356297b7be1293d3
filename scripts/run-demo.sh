#!/usr/bin/env bash
# Builds the kit and starts the installer on a demo drive set under build/demo:
# drive A: holds install and CORVSCRN.ZIP, drive C: is empty but for a short
# AUTOEXEC.BAT. Both drives are made afresh on every run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/A" "$demo/C"
cp build/bin/install "$demo/A/install"
# The archive that corvzip create made from the kit's members at build time.
cp build/demo-kit/CORVSCRN.ZIP "$demo/A/CORVSCRN.ZIP"
printf 'ECHO OFF\r\nPATH C:\\DOS\r\nPROMPT $P$G\r\n' >"$demo/C/AUTOEXEC.BAT"

cd "$demo/A"
DOSDRIVES="A=$demo/A;C=$demo/C" exec ./install
