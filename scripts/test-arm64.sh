#!/usr/bin/env bash
# Cross-builds the library and its tests for 64-bit ARM Linux and runs the
# unit, ABI and corpus-replay tests under qemu-user. Installs the cross
# compiler, qemu and the arm64 libraries (through multiarch) when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# An arm64 library must carry the same version as its host twin, or apt would
# upgrade the host's copy to make them co-install.
arm_package() {
  local host_version
  host_version=$(dpkg-query -W -f='${Version}' "$1:amd64" 2>/dev/null || true)
  if [ -n "$host_version" ] && apt-cache madison "$1" 2>/dev/null | grep -q " $host_version "; then
    echo "$1:arm64=$host_version"
  else
    echo "$1:arm64"
  fi
}

host_packages=(g++-aarch64-linux-gnu qemu-user cmake ninja-build)
# The test programs run on the arm64 loader, C library and C++ runtime of
# multiarch, which always come in versions that belong together.
arm_libraries=(libssl-dev libsodium-dev libgtest-dev libstdc++6)

missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
need_arm=0
for p in "${arm_libraries[@]}"; do installed "$p:arm64" || need_arm=1; done
if [ ${#missing[@]} -gt 0 ] || [ "$need_arm" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo_cmd dpkg --add-architecture arm64
  fi
  $sudo_cmd apt-get update -qq
  if [ "$need_arm" -eq 1 ]; then
    for p in "${arm_libraries[@]}"; do installed "$p:arm64" || missing+=("$(arm_package "$p")"); done
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== arm64: cross build"
cmake --preset arm64 >/dev/null
cmake --build --preset arm64
# The preset leaves out the tests that start programs of their own (the
# Python binding, the command-line tool, the demo host) and the stress test,
# which emulation makes far too slow.
echo "== arm64: tests under qemu"
ctest --preset arm64
