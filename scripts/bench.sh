#!/usr/bin/env bash
# Builds the benchmarks and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
./build/bench/bench/zorvane_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
