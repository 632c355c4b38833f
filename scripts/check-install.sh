#!/usr/bin/env bash
# Installs the release build into a temporary prefix and builds two hosts out of
# tree against it: one through pkg-config, one through find_package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

test -L "$prefix/lib/libzorvane.so" || { echo "libzorvane.so link missing"; exit 1; }
soname=$(readelf -d "$prefix/lib/libzorvane.so" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = "libzorvane.so.0" ] || { echo "unexpected SONAME: $soname"; exit 1; }
test -f "$prefix/lib/libzorvane.so.0.1.0" || { echo "libzorvane.so.0.1.0 missing"; exit 1; }

echo "== consumer through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c $(pkg-config --cflags --libs zorvane) \
  -Wl,-rpath,"$prefix/lib" -o "$work/consumer-pc"
"$work/consumer-pc"

echo "== consumer through find_package"
cmake -S tests/consumers/cmake -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"
"$work/cmake-build/consumer_static"
echo "install check passed"

# --- C++ face and header attributes (zorvane.hpp) -----------------------------
echo "== C++17 consumer through pkg-config"
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
c++ -std=c++17 -Wall -Wextra -Werror -pedantic tests/consumers/consumer.cpp $(pkg-config --cflags --libs zorvane) \
  -Wl,-rpath,"$prefix/lib" -o "$work/consumer-cpp"
"$work/consumer-cpp"
echo "== a dropped result is a compiler warning"
printf '#include "zorvane.h"\nvoid drop(void) { zorvane_policy_apply(0, 0, 0); }\n' >"$work/drop.c"
# shellcheck disable=SC2046
if cc -std=c99 -Werror -c "$work/drop.c" $(pkg-config --cflags zorvane) -o "$work/drop.o" 2>/dev/null; then
  echo "dropping the result of zorvane_policy_apply compiled without a warning"
  exit 1
fi
echo "== the tool's man page and bash completion"
test -f "$prefix/share/man/man1/zorvane.1" || { echo "share/man/man1/zorvane.1 missing"; exit 1; }
test -f "$prefix/share/bash-completion/completions/zorvane" || { echo "bash completion missing"; exit 1; }
bash -c "source '$prefix/share/bash-completion/completions/zorvane' && complete -p zorvane" >/dev/null
echo "C++ install check passed"
