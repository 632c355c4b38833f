#!/usr/bin/env bash
# Cross-builds the library and its tests for WebAssembly (wasm32-wasi, clang-16
# with libc++) and runs the unit, ABI, conformance and corpus-replay tests under
# Node's WASI. OpenSSL, libsodium and GoogleTest for wasm32 come from
# scripts/cross-deps.sh, built once per machine; it also installs the toolchain.
# Left out there: the stress test and the cross-thread ABI test (no threads),
# the death tests (no processes), the host-locale test (no locales but C), the
# C++ face's refusal test (no exceptions) and the Python binding's test.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v node >/dev/null 2>&1; then
  echo "node is missing: bash scripts/deps.sh installs it" >&2
  exit 1
fi
prefix=$(bash scripts/cross-deps.sh wasm32-wasi)
require_vectors=${ZORVANE_REQUIRE_VECTORS:-OFF}

echo "== wasm32: cross build"
cmake --preset wasm32 -DZORVANE_DEPS_PREFIX="$prefix" -DZORVANE_REQUIRE_VECTORS="$require_vectors" >/dev/null
cmake --build --preset wasm32
echo "== wasm32: tests under Node's WASI"
ctest --preset wasm32
