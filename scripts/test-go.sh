#!/usr/bin/env bash
# Builds the Go package against an installed copy of the library in
# BUILD_DIR, found through pkg-config as a host's build finds it, and runs
# gofmt, go vet, its tests (every conformance vector of the installed copy
# among them) and the tests again under the race detector. Where the
# installed static library is self-contained, the tests also run linked to
# it (build tag zorvane_static) with no libzorvane on the loader's path.
# Installs Go when missing; no module is fetched.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
use_build_dir "$@"
command -v go >/dev/null || install_missing golang-go
export PATH="$PATH:/usr/lib/go/bin"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A fixed prefix per build: the build cache keeps the link flags it saw.
prefix="$build/go/prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export GOPROXY=off GOFLAGS=-mod=mod GOTOOLCHAIN=local
# One cache for every build: the standard library is compiled once, race
# detector included.
export GOCACHE="$root/build/go-cache"
if [[ -z ${ZORVANE_CONFORMANCE_DIR:-} && -d $prefix/share/zorvane/conformance ]]; then
  export ZORVANE_CONFORMANCE_DIR="$prefix/share/zorvane/conformance"
fi
cd "$root/bindings/go"

echo "== gofmt and go vet"
unformatted="$(gofmt -l .)"
if [[ -n $unformatted ]]; then
  echo "not gofmt-formatted: $unformatted" >&2
  exit 1
fi
go vet ./...

echo "== go test"
LD_LIBRARY_PATH="$prefix/lib" go test -count=1 -v . | tee "$work/log" | grep -E '^(--- |ok|FAIL|PASS)|not expressible'
# go test passes when it finds no test; an empty run is a failure here.
grep -q '^--- PASS' "$work/log"

echo "== the first-call example"
LD_LIBRARY_PATH="$prefix/lib" go run ./examples/firstcall

echo "== go test -race"
LD_LIBRARY_PATH="$prefix/lib" go test -count=1 -race ./...

undefined="$(nm -u "$prefix/lib/libzorvane.a" 2>/dev/null)"
if grep -qE ' (EVP_|sodium_)' <<<"$undefined"; then
  echo "== static: skipped, the installed libzorvane.a is not self-contained (configure with -DZORVANE_BUNDLED_DEPS=ON)"
else
  echo "== go test -tags zorvane_static, with no libzorvane to load"
  go test -tags zorvane_static -c -o "$work/static.test" .
  if ldd "$work/static.test" | grep -E 'libzorvane|libcrypto|libsodium'; then
    echo "the static test program still loads the libraries above" >&2
    exit 1
  fi
  "$work/static.test"
fi
