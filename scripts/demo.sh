#!/usr/bin/env bash
# Builds the library, the tool and the demo host (nothing else: no tests, no
# test packages) and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
# A folder of its own, so that the tests' build keeps its own settings.
cmake --preset release -B build/demo -DZORVANE_TESTS=OFF >/dev/null
cmake --build build/demo --target zorvane zorvane_cli zorvane_demo
./build/demo/examples/zorvane_demo ./build/demo/tools/zorvane
