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

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 "$@"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# A target library must carry the same version as its host twin, or apt would
# upgrade the host's copy to make them co-install.
target_package() {
  local host_version
  host_version=$(dpkg-query -W -f='${Version}' "$1:amd64" 2>/dev/null || true)
  if [ -n "$host_version" ] && apt-cache madison "$1" 2>/dev/null | grep -q " $host_version "; then
    echo "$1:$arch=$host_version"
  else
    echo "$1:$arch"
  fi
}

host_packages=("$compiler" qemu-user cmake ninja-build)
# The test programs run on the target's loader, C library and C++ runtime of
# multiarch, which always come in versions that belong together.
target_libraries=(libssl-dev libsodium-dev libgtest-dev libstdc++6)

missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
need_target=0
for p in "${target_libraries[@]}"; do installed "$p:$arch" || need_target=1; done
if [ ${#missing[@]} -gt 0 ] || [ "$need_target" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo_cmd dpkg --add-architecture "$arch"
  fi
  apt_get update -qq
  if [ "$need_target" -eq 1 ]; then
    for p in "${target_libraries[@]}"; do installed "$p:$arch" || missing+=("$(target_package "$p")"); done
  fi
  echo "Installing: ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== $arch: cross build"
cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch"
# The preset leaves out the tests that start programs of their own (the
# Python binding, the command-line tool, the demo host) and the stress test,
# which emulation makes far too slow.
echo "== $arch: tests under qemu"
ctest --preset "$arch"
