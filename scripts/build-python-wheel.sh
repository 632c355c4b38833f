#!/usr/bin/env bash
# Builds the Python package as a platform wheel that carries the
# self-contained library of a bundled build (preset bundled), with no package
# index: Debian's wheel package (python3-wheel-whl) serves setuptools.
#
#   scripts/build-python-wheel.sh [BUILD_DIR [OUT_DIR]]   (default build/bundled, BUILD_DIR/python-dist)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bundled}" && pwd)"
out="${2:-$build/python-dist}"
lib="$build/src/libzorvane.so.0"
[[ -f $lib ]] || { echo "no library at $lib: build the bundled preset first" >&2; exit 2; }
# A wheel's library must need nothing the user's machine may lack.
if readelf -d "$lib" | grep -Eq 'NEEDED.*(libcrypto|libssl|libsodium)'; then
  echo "$lib needs a crypto library at run time: build it with -DZORVANE_BUNDLED_DEPS=ON" >&2
  exit 2
fi
python=${PYTHON:-python3}
export PYTHONDONTWRITEBYTECODE=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$python" -m venv "$work/venv"
if ! "$work/venv/bin/python" -c "import wheel" 2>/dev/null; then
  "$work/venv/bin/pip" install -q --no-index --find-links /usr/share/python-wheels wheel
fi
# Built from a copy, so that setuptools leaves nothing in the checkout.
cp -r "$root/bindings/python" "$work/package"
cp -L "$lib" "$work/package/zorvane/libzorvane.so.0"
mkdir -p "$out"
rm -f "$out"/zorvane-*.whl
"$work/venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$out" "$work/package"
ls "$out"/zorvane-*.whl
