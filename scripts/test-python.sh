#!/usr/bin/env bash
# Runs the Python binding's tests against the library built in BUILD_DIR.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
lib="$(cd "$1" && pwd)/src/libzorvane.so"
if [[ ! -f $lib ]]; then
  echo "no library at $lib" >&2
  exit 2
fi
export ZORVANE_LIBRARY="$lib"
# Keep the checkout free of bytecode caches.
export PYTHONDONTWRITEBYTECODE=1

# A sanitizer build needs its runtimes loaded before the interpreter starts;
# the interpreter's own allocations are not ours to report as leaks.
preload="$(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan|tsan)\.so/ { print $3 }' | paste -sd: -)"
if [[ -n $preload ]]; then
  export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
set +e
python3 -m unittest discover -s "$root/bindings/python/tests" -v 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
# unittest succeeds when it finds nothing to run; an empty run is a failure here.
if ! grep -Eq '^Ran [1-9][0-9]* tests?' "$log"; then
  echo "no Python tests ran" >&2
  exit 1
fi
exit "$status"
