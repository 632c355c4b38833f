#!/usr/bin/env bash
# Builds everything and runs every test: the suite in a GCC release build, a
# clang build (whose compile commands also drive clang-format and clang-tidy),
# a build with the portable scanning kernels and decimal reader only, an
# AddressSanitizer/UBSan build and a self-contained build (libcrypto and
# libsodium linked in, with the Python wheel and the Rust crate's bundled
# feature), then the checks that need a built library (hardening, install, the
# Node and Rust bindings, valgrind), the stress test under ThreadSanitizer, a
# short run of every fuzz target, the suite cross-built for 64-bit and
# 32-bit ARM under qemu, for WebAssembly under Node's WASI and for Windows
# under wine, and last the Java, Go and C# bindings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# A minute per fuzz target; half that where few cores must share them.
default_fuzz_seconds=60
[ "$(nproc)" -lt 4 ] && default_fuzz_seconds=30
fuzz_seconds=${ZORVANE_FUZZ_SECONDS:-$default_fuzz_seconds}

# ZORVANE_REQUIRE_VECTORS=ON (set by CI) makes the tests of the public suites
# fail, rather than skip, when ../shared/vectors is missing.
require_vectors=${ZORVANE_REQUIRE_VECTORS:-OFF}

run_preset() {
  echo "== $1: build and test"
  cmake --preset "$1" -DZORVANE_REQUIRE_VECTORS="$require_vectors" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

run_preset release
run_preset clang
echo "== formatting and clang-tidy"
bash scripts/check-style.sh build/clang
run_preset portable
run_preset debug-asan

run_preset bundled
echo "== the self-contained library: foreign libcrypto, Python wheel, Rust bundled"
bash scripts/test-bundled.sh build/bundled build/release
echo "== hardening of the shared library"
bash scripts/check-hardening.sh build/release/src/libzorvane.so
echo "== install and out-of-tree hosts"
bash scripts/check-install.sh build/release
echo "== Node binding against the release and ASan builds"
bash scripts/test-node.sh build/release
bash scripts/test-node.sh build/debug-asan
echo "== Rust crate against the release and ASan builds"
bash scripts/test-rust.sh build/release
bash scripts/test-rust.sh build/debug-asan
echo "== ABI tests under valgrind"
bash scripts/valgrind.sh build/release
echo "== stress test under ThreadSanitizer"
bash scripts/stress-tsan.sh
echo "== fuzz targets, ${fuzz_seconds}s each"
bash fuzz/run.sh "$fuzz_seconds"
echo "== 64-bit ARM: cross build, tests under qemu"
bash scripts/test-arm64.sh
echo "== 32-bit ARM: cross build, tests under qemu"
bash scripts/test-armhf.sh
echo "== WebAssembly (wasm32-wasi): cross build, tests under Node's WASI"
bash scripts/test-wasm.sh
# Windows: the DLL, the tool, the install and the Node addon, all under wine.
echo "== 64-bit Windows: cross build, tests under wine"
bash scripts/test-windows.sh
# After the Windows build, so the package carries its win32-x64 prebuilt too.
echo "== Node package: prebuilts, installed with no compiler and no library, and under qemu for arm64"
ZORVANE_CONFORMANCE_DIR="$PWD/build/release/share/zorvane/conformance" bash scripts/test-node-package.sh
# After the ARM and Windows builds, so the JAR packs their glue too.
echo "== Java, Go and C# bindings: the JAR and Go's static link from the self-contained build"
bash scripts/test-java.sh build/bundled
bash scripts/test-go.sh build/bundled
bash scripts/test-dotnet.sh build/release
echo "All test runs passed."
