#!/usr/bin/env bash
# Cross-builds the library and its tests for an ARM Linux and runs the unit,
# ABI and corpus-replay tests under qemu-user. Installs the cross compiler,
# qemu and the target's libraries (through multiarch) when missing.
# usage: test-cross.sh arm64|armhf   (the Debian architecture, also the preset)
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case $arch in
  arm64) compiler=g++-aarch64-linux-gnu ;;
  armhf) compiler=g++-arm-linux-gnueabihf ;;
  *)
    echo "usage: $0 arm64|armhf" >&2
    exit 2
    ;;
esac

source scripts/lib.sh
# The test programs run on the target's loader, C library and C++ runtime of
# multiarch, which always come in versions that belong together.
install_cross "$arch" "$compiler" qemu-user cmake ninja-build -- libssl-dev libsodium-dev libgtest-dev libstdc++6

echo "== $arch: cross build"
cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch"
# The preset leaves out the tests that start programs of their own (the
# Python binding, the command-line tool, the demo host) and the stress test,
# which emulation makes far too slow.
echo "== $arch: tests under qemu"
ctest --preset "$arch"
