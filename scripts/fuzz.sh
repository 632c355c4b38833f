#!/usr/bin/env bash
# Runs every libFuzzer target (clang 14, ASan + UBSan) for SECONDS seconds
# each, default 60; fails on any crash, leak or invariant breach.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash fuzz/run.sh "${1:-60}" "${@:2}"
