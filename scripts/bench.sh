#!/usr/bin/env bash
# Builds the benchmarks and runs them; extra arguments go to Google Benchmark.
# ZORVANE_BENCH_CPU=N runs them pinned to core N (the busy cases' neighbours
# then take the cores after it); ZORVANE_BENCH_NEIGHBOURS sets how many (3).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
# Each case runs its repetitions back to back. Interleaving them at random
# evens out noise for the small cases but, on a VM that hands freed memory back
# to its host, makes every large call start on pages the host must supply again.
pin=()
[ -n "${ZORVANE_BENCH_CPU:-}" ] && pin=(taskset -c "$ZORVANE_BENCH_CPU")
"${pin[@]}" ./build/bench/bench/zorvane_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true "$@"
