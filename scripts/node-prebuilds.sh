#!/usr/bin/env bash
# Builds the Node binding's prebuilt addons for linux-x64 and linux-arm64 into
# OUT_DIR/<platform>-<arch>/zorvane.node (default bindings/node/prebuilds).
# Each links the self-contained static library (libcrypto and libsodium
# inside, their symbols hidden) and the C++ runtime statically, so it needs
# neither libzorvane nor libcrypto on the host: only the C library. The arm64
# one is cross-built; the cross compiler and the arm64 crypto libraries come
# from Debian (multiarch) and are installed when missing, with the arm64 C++
# runtime that the arm64 Node of the package test runs on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/bindings/node/prebuilds}" && cd "${1:-$root/bindings/node/prebuilds}" && pwd)"
cd "$root"

source scripts/lib.sh
install_cross arm64 g++-aarch64-linux-gnu cmake ninja-build libssl-dev libsodium-dev -- \
  libssl-dev libsodium-dev libstdc++6

# Node-API's headers are the same for every platform: the running Node's.
node_include="${ZORVANE_NODE_INCLUDE_DIR:-$(dirname "$(dirname "$(command -v node)")")/include/node}"
if [[ ! -f $node_include/node_api.h ]]; then
  echo "no node_api.h in $node_include; set ZORVANE_NODE_INCLUDE_DIR" >&2
  exit 2
fi

# arch, C++ compiler, CMake toolchain file (none for the host)
targets=(
  "x64 g++ -"
  "arm64 aarch64-linux-gnu-g++ $root/cmake/toolchain-aarch64-linux-gnu.cmake"
)
for target in "${targets[@]}"; do
  read -r arch cxx toolchain <<<"$target"
  dir="$root/build/node-$arch"
  echo "== Node prebuilt for linux-$arch: the self-contained static library"
  configure=(-S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVANE_BUNDLED_DEPS=ON
    -DZORVANE_TESTS=OFF)
  [[ $toolchain != - ]] && configure+=(--toolchain "$toolchain")
  cmake "${configure[@]}" >/dev/null
  cmake --build "$dir" --target zorvane_static
  mkdir -p "$out/linux-$arch"
  # The archive's symbols stay inside the addon; only Node-API's entry points leave it.
  "$cxx" -std=c++17 -O2 -fPIC -shared -fvisibility=hidden -Wall -Wextra -Werror \
    -fstack-protector-strong -D_FORTIFY_SOURCE=2 -DNAPI_VERSION=8 \
    -I"$node_include" -I"$root/include" "$root/bindings/node/src/addon.cc" \
    -o "$out/linux-$arch/zorvane.node" "$dir/src/libzorvane.a" \
    -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,-z,relro -Wl,-z,now -Wl,--as-needed \
    -ldl -lpthread
  needed="$(readelf -d "$out/linux-$arch/zorvane.node" | awk '/NEEDED/ { print $NF }' | tr -d '[]')"
  if grep -Eq 'zorvane|crypto|ssl|sodium|stdc\+\+|gcc_s' <<<"$needed"; then
    echo "linux-$arch prebuilt needs a library the host may lack:" $needed >&2
    exit 1
  fi
  # An archive built without the crypto libraries inside would leave them undefined here.
  if nm -D --undefined-only "$out/linux-$arch/zorvane.node" | grep -Eq ' (zorvane_|EVP_|OPENSSL_|sodium_|crypto_)'; then
    echo "linux-$arch prebuilt leaves library symbols undefined" >&2
    exit 1
  fi
  echo "linux-$arch: $out/linux-$arch/zorvane.node, needs only" $needed
done
