#!/usr/bin/env bash
# Builds everything and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/examples/zorvane_demo ./build/release/tools/zorvane
