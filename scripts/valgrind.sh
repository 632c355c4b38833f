#!/usr/bin/env bash
# Runs the ABI test binary of an existing build under memcheck; any invalid
# access, use of uninitialised memory or definite or indirect leak fails.
# The size tests are left out: their 64 MiB documents take minutes there.
#
#   bash scripts/valgrind.sh BUILD_DIR [GTEST ARGUMENTS...]
# A Release or RelWithDebInfo build is meant; RelWithDebInfo gives readable stacks.
set -euo pipefail
build_dir="${1:?usage: scripts/valgrind.sh BUILD_DIR [GTEST ARGUMENTS...]}"
binary="$build_dir/tests/zorvane_abi_tests"
if [ ! -x "$binary" ]; then
  echo "valgrind.sh: $binary not found; build the tests first" >&2
  exit 2
fi

start=$SECONDS
valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
  --num-callers=40 "$binary" '--gtest_filter=-Size*' "${@:2}"
echo "valgrind: no errors in $((SECONDS - start)) s"
