#!/usr/bin/env bash
# Builds the ThreadSanitizer preset (clang 14, tests included) and runs the
# stress test under it; any race report fails the run.
#
#   bash scripts/stress-tsan.sh [BUILD_DIR]    (default: build/tsan)
# ZORVANE_STRESS_ITERATIONS sets the rounds per thread, as for the plain run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build/tsan}"

cmake --preset tsan -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target zorvane_stress_tests

# halt_on_error stops at the first report; TSan then exits non-zero on its own.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build_dir/tests/stress/zorvane_stress_tests"
echo "stress-tsan: no reports"
