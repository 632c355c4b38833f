#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment, as a user
# would, checks it with mypy --strict, and runs its tests there (every
# conformance vector and codes.json included) three times: against the library
# built in BUILD_DIR, named by ZORVANE_LIBRARY; against a copy installed into
# another prefix, found through pkg-config; and against a copy installed into
# the environment's prefix, found with no environment variable at all.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
use_build_dir "$@"
lib="$build/src/libzorvane.so"
python=${PYTHON:-python3}
# Keep the checkout free of bytecode caches.
export PYTHONDONTWRITEBYTECODE=1
# "No environment variable" means neither ours nor the loader's.
unset ZORVANE_LIBRARY LD_LIBRARY_PATH

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
venv="$work/venv"
echo "== $("$python" --version) ($(command -v "$python")), a fresh virtual environment"
"$python" -m venv "$venv"
# Building the wheel needs the wheel package (setuptools before 70.1); with no
# package index, Debian's copy (python3-wheel-whl) serves.
if ! "$venv/bin/python" -c "import wheel" 2>/dev/null; then
  "$venv/bin/pip" install -q --no-index --find-links /usr/share/python-wheels wheel
fi
# Built from a copy, so that setuptools leaves nothing in the checkout.
cp -r "$root/bindings/python" "$work/package"
"$venv/bin/pip" install -q --no-build-isolation --no-index "$work/package"

if command -v mypy >/dev/null; then
  echo "== mypy --strict on the installed package"
  (cd "$work" && MYPYPATH= mypy --strict --cache-dir "$work/mypy-cache" \
    "$("$venv/bin/python" -c 'import os, zorvane; print(os.path.dirname(zorvane.__file__))')")
fi

# A sanitizer build needs its runtimes loaded before the interpreter starts;
# the interpreter's own allocations are not ours to report as leaks.
preload="$(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan|tsan)\.so/ { print $3 }' | paste -sd: -)"
if [[ -n $preload ]]; then
  export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

# run_tests EXPECTED_LIBRARY [VAR=VALUE...]: the tests from outside the
# checkout, so that only the installed package can be imported.
run_tests() {
  local want=$1 log="$work/log"
  shift
  local where
  where=$(cd "$work" && env "$@" "$venv/bin/python" -c 'import zorvane; print(zorvane.__file__); print(zorvane.load().path)')
  [[ $(sed -n 1p <<<"$where") == "$venv"/lib/python*/site-packages/zorvane/__init__.py ]] ||
    { echo "imported zorvane from $(sed -n 1p <<<"$where"), not from the environment" >&2; return 1; }
  [[ $(sed -n 2p <<<"$where") == "$want" ]] ||
    { echo "loaded $(sed -n 2p <<<"$where"), wanted $want" >&2; return 1; }
  set +e
  (cd "$work" && env "$@" "$venv/bin/python" -m unittest discover -s "$root/bindings/python/tests" -v) 2>&1 |
    tee "$log"
  local status=${PIPESTATUS[0]}
  set -e
  # unittest succeeds when it finds nothing to run; an empty run is a failure here.
  if ! grep -Eq '^Ran [1-9][0-9]* tests?' "$log"; then
    echo "no Python tests ran" >&2
    return 1
  fi
  return "$status"
}

echo "== the package against $lib (ZORVANE_LIBRARY)"
run_tests "$lib" ZORVANE_LIBRARY="$lib" ZORVANE_CONFORMANCE_DIR="$build/share/zorvane/conformance"

echo "== the package against a copy installed into another prefix (PKG_CONFIG_PATH)"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
run_tests "$(cd "$work/prefix/lib" && pwd)/libzorvane.so.0" PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" \
  ZORVANE_CONFORMANCE_DIR="$work/prefix/share/zorvane/conformance"

echo "== the package against a copy installed into the environment's prefix (no variable)"
cmake --install "$build" --prefix "$venv" >/dev/null
installed=$(cd "$work" && "$venv/bin/python" -c 'import os, sys, zorvane; print(os.path.join(sys.prefix, "lib", zorvane.LIBRARY_NAME))')
[[ -f $installed ]] || { echo "the install put no library at $installed" >&2; exit 1; }
run_tests "$installed" ZORVANE_CONFORMANCE_DIR="$venv/share/zorvane/conformance"
echo "Python package checks passed"
