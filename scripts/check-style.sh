#!/usr/bin/env bash
# Formatting of every C and C++ file, and clang-tidy over the library and the
# tool, using the compile commands of a clang build (default build/clang).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/clang}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "no compile_commands.json in $build: configure it first (cmake --preset clang)" >&2
  exit 2
fi

echo "== clang-format"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format-14 --dry-run --Werror

echo "== clang-tidy"
# Generated sources and the test suites are left out; every library and tool
# source is checked, and the headers they include through HeaderFilterRegex.
mapfile -t sources < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
run-clang-tidy-14 -quiet -p "$build" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 ' (error|warning):' >&2 || cat "$build/clang-tidy.log" >&2
  exit 1
}
echo "style checks passed"
