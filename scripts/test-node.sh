#!/usr/bin/env bash
# Builds the Node binding against the library built in BUILD_DIR and runs its
# tests (type check, its own tests and every conformance vector of an install
# of BUILD_DIR), then packs it, installs it into a scratch host against that
# install found through pkg-config, and runs the first-call example there.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
# BUILD_DIR is a build folder (build/release) or its library folder (build/release/src).
build="$(cd "$1" && pwd)"
[[ -f $build/src/libzorvane.so ]] || build="$(dirname "$build")"
lib="$build/src/libzorvane.so"
if [[ ! -f $lib || ! -f $build/CMakeCache.txt ]]; then
  echo "no library at $1/src/libzorvane.so or $1/libzorvane.so" >&2
  exit 2
fi
cd "$root/bindings/node"

# Packages come from the lock file, fetched only when they are not there yet.
# Scripts stay off: the addon is built below, against this library.
if [[ ! -d node_modules ]]; then
  npm ci --ignore-scripts --include=dev --no-audit --no-fund
fi
# Against a sanitizer build the addon is instrumented the same way.
flags="-Werror"
runtimes="$(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan|tsan)\.so/ { print $1 }')"
grep -q '^libasan' <<<"$runtimes" && flags+=" -fsanitize=address"
grep -q '^libubsan' <<<"$runtimes" && flags+=" -fsanitize=undefined -fno-sanitize-recover=undefined"
ZORVANE_LIBRARY="$lib" ZORVANE_INCLUDE_DIR="$root/include" CXXFLAGS="$flags ${CXXFLAGS:-}" node build.js

# A sanitizer build needs its runtimes loaded before Node starts; Node's own
# allocations are not ours to report as leaks.
preload="$(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan|tsan)\.so/ { print $3 }' | paste -sd: -)"
if [[ -n $preload ]]; then
  export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

log="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$log" "$work"' EXIT
# The tests read the conformance vectors and the code table from an install of BUILD_DIR.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export ZORVANE_CONFORMANCE_DIR="$work/prefix/share/zorvane/conformance"
set +e
npm test 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 0 ]] || exit "$status"
# The runner succeeds when it finds nothing to run; an empty run is a failure here.
if ! grep -Eq '^(# |ℹ )pass [1-9][0-9]*$' "$log"; then
  echo "no Node tests ran" >&2
  exit 1
fi

echo "== first call, from a packed copy installed against the library found through pkg-config"
npm pack --silent --pack-destination "$work" >/dev/null
mkdir "$work/host"
cp examples/first-call.js "$work/host/"
cd "$work/host"
echo '{"name":"host","private":true}' >package.json
env -u ZORVANE_LIBRARY -u ZORVANE_INCLUDE_DIR PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" \
  npm install --prefer-offline --no-audit --no-fund --foreground-scripts "$work"/zorvane-*.tgz
node first-call.js
