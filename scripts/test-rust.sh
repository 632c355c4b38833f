#!/usr/bin/env bash
# Builds the Rust crate against the library in BUILD_DIR and runs its tests
# (every conformance vector and codes.json among them) and its documentation
# build, then builds and runs the first-call example against an installed copy
# of BUILD_DIR found through pkg-config, as a host's build would find it. For a
# self-contained build (ZORVANE_BUNDLED_DEPS=ON) everything uses the crate's
# `bundled` feature, and the programs must need no libzorvane, libcrypto or
# libsodium at run time.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
use_build_dir "$@"
command -v cargo >/dev/null || { echo "cargo is not installed" >&2; exit 2; }
cd "$root/bindings/rust"
export CARGO_NET_OFFLINE=true
export CARGO_TARGET_DIR="$build/rust"
export ZORVANE_LIB_DIR="$build/src"
export ZORVANE_CONFORMANCE_DIR="$build/share/zorvane/conformance"
features=()
if grep -q '^ZORVANE_BUNDLED_DEPS:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  features=(--features bundled)
fi
# self_contained PROGRAM: a bundled program needs no library of ours or crypto.
self_contained() {
  if readelf -d "$1" | grep -Eq 'NEEDED.*(libzorvane|libcrypto|libsodium)'; then
    echo "$1 needs a library at run time:" >&2
    readelf -d "$1" | grep NEEDED >&2
    return 1
  fi
}

# A sanitizer build needs its runtime loaded first in every test program;
# cargo and rustc themselves run without it. Leaks stay reported: the
# programs are ours, and a result never handed back is one.
preload="$(ldd "$build/src/libzorvane.so" | awk '$1 ~ /^lib(asan|ubsan|tsan)\.so/ { print $3 }' | paste -sd: -)"
if [[ -n $preload ]]; then
  host="$(rustc -vV | sed -n 's/^host: //p')"
  runner_var="CARGO_TARGET_$(echo "$host" | tr 'a-z-' 'A-Z_')_RUNNER"
  export "$runner_var=env LD_PRELOAD=$preload"
fi

log="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$log" "$work"' EXIT

echo "== cargo test"
set +e
cargo test --offline "${features[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 0 ]] || exit "$status"
# cargo succeeds when it finds nothing to run; an empty run is a failure here.
ran="$(awk '/^test result:/ { n += $4 } END { print n + 0 }' "$log")"
if [[ $ran -eq 0 ]]; then
  echo "no Rust tests ran" >&2
  exit 1
fi
echo "$ran Rust tests passed"
if [[ ${#features[@]} -gt 0 ]]; then
  for program in "$build"/rust/debug/deps/conformance-*; do
    [[ -x $program && ! -d $program ]] && self_contained "$program"
  done
fi

echo "== cargo doc"
RUSTDOCFLAGS="-D warnings" cargo doc --offline --no-deps "${features[@]}"

echo "== first call, with the library installed and found through pkg-config"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
env -u ZORVANE_LIB_DIR PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" CARGO_TARGET_DIR="$build/rust-installed" \
  cargo build --offline --quiet --example first_call "${features[@]}"
example="$build/rust-installed/debug/examples/first_call"
if [[ ${#features[@]} -gt 0 ]]; then
  self_contained "$example"
  # The prefix is gone before the run: nothing of it can be loaded.
  rm -rf "$work/prefix"
  echo "(bundled: $(basename "$example") needs $(readelf -d "$example" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | paste -sd' ' -))"
fi
# A sanitizer build's runtime comes first, as cargo's runner gives it to the tests.
env -u LD_LIBRARY_PATH ${preload:+LD_PRELOAD=$preload} "$example"
