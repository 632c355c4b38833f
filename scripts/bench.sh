#!/usr/bin/env bash
# Builds the benchmarks and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
# Repetitions of all cases are interleaved at random, so a burst of noise on a
# shared machine spreads over calls and baselines alike instead of one case.
./build/bench/bench/zorvane_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
