#!/usr/bin/env bash
# Builds everything and runs every test: the release build (GCC), the clang
# build, and the whole suite again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

run_preset() {
  echo "== $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

run_preset release
run_preset clang
run_preset debug-asan
echo "All test runs passed."
