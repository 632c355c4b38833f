#!/usr/bin/env bash
# Builds the platform wheel from a bundled build and installs it into a fresh
# virtual environment as a new user would, with no library on the system:
# ZORVANE_LIBRARY unset, nothing on the loader's path, no pkg-config answer.
# The first call must answer from the library inside the wheel, and the
# package's tests (every conformance vector, codes.json) pass there.
#
#   scripts/test-python-wheel.sh [BUILD_DIR]   (default build/bundled)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bundled}" && pwd)"
python=${PYTHON:-python3}
export PYTHONDONTWRITEBYTECODE=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== the wheel"
wheel=$(bash "$root/scripts/build-python-wheel.sh" "$build" "$work/dist")
echo "$(basename "$wheel"), $(du -k "$wheel" | cut -f1) KiB"
[[ $(basename "$wheel") == zorvane-*-py3-none-linux_*.whl ]] || { echo "not a platform wheel: $wheel" >&2; exit 1; }

echo "== a fresh virtual environment, the wheel installed with no index"
"$python" -m venv "$work/user"
"$work/user/bin/pip" install -q --no-index "$wheel"
unset ZORVANE_LIBRARY LD_LIBRARY_PATH LD_PRELOAD PKG_CONFIG_PATH
clean=(env PKG_CONFIG=/bin/false ZORVANE_CONFORMANCE_DIR="$build/share/zorvane/conformance")

echo "== the first call"
(cd "$work" && "${clean[@]}" "$work/user/bin/python" - <<'PY'
import zorvane
print("import zorvane; zorvane.policy_apply(None, None, None)")
print(zorvane.policy_apply(None, None, None).text)
print("loaded", zorvane.load().path, "version", zorvane.version())
PY
) | tee "$work/first"
where=$(sed -n 's/^loaded \(.*\) version .*/\1/p' "$work/first")
[[ $where == "$work"/user/lib/python*/site-packages/zorvane/libzorvane.so.0 ]] ||
  { echo "loaded $where, not the wheel's own library" >&2; exit 1; }
# The loaded copy brings its crypto: nothing of the system's is mapped.
(cd "$work" && "${clean[@]}" "$work/user/bin/python" -c '
import zorvane, sys
zorvane.version()
maps = open("/proc/self/maps").read()
sys.exit("a system crypto library was loaded" if "libcrypto.so" in maps or "libsodium.so" in maps else 0)')

echo "== the package's tests against the wheel"
set +e
(cd "$work" && "${clean[@]}" "$work/user/bin/python" -m unittest discover -s "$root/bindings/python/tests") 2>&1 |
  tee "$work/log"
status=${PIPESTATUS[0]}
set -e
grep -Eq '^Ran [1-9][0-9]* tests?' "$work/log" || { echo "no Python tests ran" >&2; exit 1; }
[[ $status -eq 0 ]] || exit "$status"
echo "Python wheel checks passed"
