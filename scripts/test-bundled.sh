#!/usr/bin/env bash
# The checks of a self-contained build (preset bundled) beyond its ctest run:
# that the fake crypto libraries of its foreign-libcrypto test do fool a
# library that binds to the process's libcrypto (the release build's), so the
# test means something; the shared library's hardening; the Python wheel in a
# fresh virtual environment with no system library; and the Rust crate with
# its `bundled` feature.
#
#   scripts/test-bundled.sh [BUNDLED_BUILD_DIR [ORDINARY_BUILD_DIR]]   (default build/bundled build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bundled}" && pwd)"
ordinary="${2:-$root/build/release}"
suite="$(sed -n 's/^ZORVANE_VECTORS_DIR:PATH=//p' "$build/CMakeCache.txt")/wycheproof/ed25519_test.json"
fakes="$build/tests/bundled/fake"

echo "== the fakes fool a library linked to the system's libcrypto"
if [[ -f $ordinary/src/libzorvane.so && -f $suite ]]; then
  if python3 "$root/tests/bundled/check_foreign_crypto.py" "$ordinary/src/libzorvane.so" "$fakes/libcrypto.so.3" \
    "$fakes/libsodium.so.23" "$suite" >/dev/null 2>"$build/foreign-control.log"; then
    echo "the fakes did not change the answers of $ordinary/src/libzorvane.so: the foreign-libcrypto test proves nothing" >&2
    exit 1
  fi
  tail -1 "$build/foreign-control.log"
else
  echo "(skipped: needs $ordinary/src/libzorvane.so and $suite)"
fi

echo "== hardening of the self-contained library"
bash "$root/scripts/check-hardening.sh" "$build/src/libzorvane.so"
echo "== the Python wheel"
bash "$root/scripts/test-python-wheel.sh" "$build"
echo "== the Rust crate with the bundled feature"
bash "$root/scripts/test-rust.sh" "$build"
