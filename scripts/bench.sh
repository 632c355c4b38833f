#!/usr/bin/env bash
# Builds the benchmarks and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
# Each case runs its repetitions back to back. Interleaving them at random
# evens out noise for the small cases but, on a VM that hands freed memory back
# to its host, makes every large call start on pages the host must supply again.
./build/bench/bench/zorvane_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true "$@"
