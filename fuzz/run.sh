#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS seconds on a
# working copy of its seed corpus, several targets at a time. Fails when any
# target finds a crash, a leak, an invariant breach or a timeout.
#
#   fuzz/run.sh [SECONDS] [TARGET...]       (default 60 seconds, all targets)
#
# Environment: ZORVANE_FUZZ_BUILD (build folder, default build/fuzz),
# ZORVANE_FUZZ_JOBS (targets run at once, default the number of CPUs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
if ! [[ $seconds =~ ^[0-9]+$ ]] || [[ $seconds -eq 0 ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

mapfile -t all_targets < <(grep -E '^[a-z0-9_]+$' "$root/fuzz/targets.txt")
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

build=${ZORVANE_FUZZ_BUILD:-$root/build/fuzz}
jobs=${ZORVANE_FUZZ_JOBS:-$(nproc)}

build_targets=()
for name in "${targets[@]}"; do build_targets+=("fuzz_$name" "fuzz_${name}_replay"); done
cd "$root"
if [[ $build == "$root/build/fuzz" ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target "${build_targets[@]}"
else
  cmake --preset fuzz -B "$build" >/dev/null
  cmake --build "$build" --target "${build_targets[@]}"
fi

work=$build/corpus-work
logs=$build/fuzz-logs
artifacts=$build/fuzz-artifacts
mkdir -p "$work" "$logs" "$artifacts"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1
  local corpus=$work/$name
  mkdir -p "$corpus" "$artifacts/$name"
  # The working copy keeps what earlier runs found; the seeds are refreshed.
  cp "$root/fuzz/corpus/$name"/* "$corpus"/
  local rc=0
  "$build/fuzz/fuzz_$name" "$corpus" \
    -dict="$root/fuzz/zorvane.dict" -max_len=65536 -timeout=25 -rss_limit_mb=4096 \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
for name in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/fuzz_$name ]]; then
    echo "unknown target: $name" >&2
    exit 2
  fi
  rm -f "$logs/$name.rc"
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
printf '%-20s %14s %8s  %s\n' target executions corpus result
for name in "${targets[@]}"; do
  rc=$(cat "$logs/$name.rc" 2>/dev/null || echo missing)
  execs=$(awk '/stat::number_of_executed_units/ {n = $2} END {print n + 0}' "$logs/$name.log")
  size=$(find "$work/$name" -type f | wc -l)
  if [[ $rc == 0 ]]; then
    result=ok
  else
    result="FAILED (exit $rc)"
    failed=1
  fi
  printf '%-20s %14s %8s  %s\n' "$name" "$execs" "$size" "$result"
done

if [[ $failed -ne 0 ]]; then
  echo
  for name in "${targets[@]}"; do
    [[ $(cat "$logs/$name.rc" 2>/dev/null) == 0 ]] && continue
    echo "== $name: $logs/$name.log"
    grep -E 'ERROR|invariant violated|document:|SUMMARY|Test unit written' "$logs/$name.log" | head -20 || true
    echo "reproduce: $build/fuzz/fuzz_${name}_replay $artifacts/$name/<file>"
  done
  exit 1
fi
echo "All fuzz targets ran clean."
