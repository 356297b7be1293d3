#!/usr/bin/env bash
# Makes sure the Debian packages the kit needs are installed.
#   scripts/setup-deps.sh build   what building and running the kit needs
#   scripts/setup-deps.sh test    ... plus what the test suite and fuzzers need
#   scripts/setup-deps.sh bench   ... plus what bench/ needs (the peers, and the
#                                 deflate libraries bench/deflate_libraries.sh compares)
# As root, missing packages are installed with apt-get; otherwise the exact
# apt-get line is printed and the script fails.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev libvterm-dev libisal-dev
  libbz2-dev liblzma-dev libzstd-dev nettle-dev
  libcli11-dev scdoc man-db dpkg-dev file pybind11-dev python3-pybind11 python3-dev)
test_packages=(unzip zip 7zip bzip2 xz-utils zstd clang clang-tidy libclang-rt-14-dev python3 python3-pytest
  lintian libarchive-tools unar)
bench_packages=(unzip zip 7zip python3 zlib1g-dev libdeflate-dev libarchive-tools)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  test) wanted+=("${test_packages[@]}") ;;
  bench) wanted+=("${bench_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
