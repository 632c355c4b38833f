#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those missing.
# usage: deps.sh [demo|test]
#   demo: what building the library, the tool and the demo host needs
#   test: that and what every test, benchmark and fuzz target needs (the default)
set -euo pipefail

demo=(cmake ninja-build g++ gcc libssl-dev libsodium-dev)
# openssl: the tool's tests read PEM keys the openssl command makes.
# python3-venv, python3-wheel-whl: the Python package is installed into a fresh
# virtual environment, with no package index.
# clang-format-14, clang-tidy-14: the style checks.
test=(clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 libgtest-dev libbenchmark-dev pkg-config valgrind
  python3 python3-venv python3-wheel-whl openssl)
# mypy: the Python package is checked with mypy --strict.
test+=(mypy)
# locales: a test reads and writes numbers with a comma-decimal locale set.
test+=(locales)

case ${1:-test} in
  demo) packages=("${demo[@]}") ;;
  test) packages=("${demo[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 [demo|test]" >&2
    exit 2
    ;;
esac
if [ "${1:-test}" = test ]; then
  # The Rust crate's tests need cargo: a rustup toolchain on PATH, else Debian's.
  command -v cargo >/dev/null 2>&1 || packages+=(cargo)
  # The Node binding needs node, npm and Node's headers; where a node is already
  # on PATH it brings its own npm and headers, which Debian's npm may conflict with.
  command -v node >/dev/null 2>&1 || packages+=(nodejs npm libnode-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  # Other builds may hold the dpkg lock for a while; wait for it rather than fail.
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
# The comma-decimal locale that test sets, generated where it is missing.
if [ "${1:-test}" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
