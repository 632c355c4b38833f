#!/usr/bin/env bash
# Installs a Windows build into a fresh temporary prefix and uses it as a
# Windows host would, under wine: runs the installed tool, and builds a C
# program against the prefix, with the DLL's import library and with the
# static library, through pkg-config and through find_package.
#
#   scripts/check-install-windows.sh [BUILD_DIR]       (default build/windows)
#
# The dependencies' prefix is the build's (ZORVANE_DEPS_PREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/windows}" && pwd)
cross_prefix=$(sed -n 's/^ZORVANE_DEPS_PREFIX:PATH=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
cmake --install "$build" --prefix "$prefix" >/dev/null
cc=x86_64-w64-mingw32-gcc-posix
# Programs find zorvane.dll through PATH, as an installed one would be found.
run() { WINEPATH="$prefix/bin" "$root/scripts/wine-run.sh" --prefix "$build/wine" "$@"; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
dlls_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z'; }

version=$(sed -n 's/^#define ZORVANE_VERSION_STRING "\(.*\)"$/\1/p' include/zorvane.h)
echo "== installed files (version $version)"
for file in bin/zorvane.dll bin/zorvane.exe lib/libzorvane.dll.a lib/libzorvane.a lib/zorvane.def include/zorvane.h \
  include/zorvane.hpp lib/pkgconfig/zorvane.pc lib/cmake/zorvane/zorvaneConfig.cmake; do
  test -f "$prefix/$file" || fail "$file missing"
done
# The module-definition file lists exactly the DLL's exports.
[ "$(awk 'NR > 1 { print $1 }' "$prefix/lib/zorvane.def" | sort | paste -sd' ')" = \
  "$(x86_64-w64-mingw32-objdump -p "$prefix/bin/zorvane.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | sort | paste -sd' ')" ] ||
  fail "lib/zorvane.def does not list the DLL's exports"
grep -q 'bin/zorvane.dll' "$prefix"/lib/cmake/zorvane/zorvaneTargets-*.cmake ||
  fail "the CMake package does not name bin/zorvane.dll"
grep -q 'lib/libzorvane.dll.a' "$prefix"/lib/cmake/zorvane/zorvaneTargets-*.cmake ||
  fail "the CMake package does not name lib/libzorvane.dll.a"

echo "== the installed tool"
zv=$prefix/bin/zorvane.exe
[ "$(run "$zv" --version)" = "zorvane $version" ] || fail "zorvane.exe --version answered '$(run "$zv" --version)'"
entry=$(run "$zv" keygen --id R1 --private "$work/R1.key")
echo "{\"policy_keys\":[],\"release_keys\":[$entry],\"update_keys\":[]}" >"$work/keys.json"
printf '%s' '{"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7}' \
  >"$work/release.json"
run "$zv" sign --private "$work/R1.key" --payload "$work/release.json" >"$work/release.env"
answer=$(run "$zv" release-verify --envelope "$work/release.env" --keys "$work/keys.json" \
  --now 2026-12-22T12:00:00Z --client-version 7)
[[ $answer == '{"effective_at":"2026-03-01T00:00:00Z","key_id":"R1",'*'"ok":true,'* ]] ||
  fail "release-verify through the installed tool answered '$answer'"

# The library's own pkg-config file, and the dependencies' for a static link.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$cross_prefix/lib/pkgconfig"
echo "== C host through pkg-config, with the import library"
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
$cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c $(pkg-config --cflags --libs zorvane) \
  -o "$work/consumer-pc.exe"
dlls_of "$work/consumer-pc.exe" | grep -qx zorvane.dll || fail "consumer-pc.exe does not import zorvane.dll"
run "$work/consumer-pc.exe"

echo "== C host through pkg-config, static"
# The archive by name, since -lzorvane takes the import library beside it.
static_libs=$(pkg-config --static --libs zorvane)
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c $(pkg-config --static --cflags zorvane) \
  ${static_libs/-lzorvane/-l:libzorvane.a} -static -o "$work/consumer-pc-static.exe"
if dlls_of "$work/consumer-pc-static.exe" | grep -qx zorvane.dll; then fail "the static host imports zorvane.dll"; fi
run "$work/consumer-pc-static.exe"

echo "== C host through find_package, with the DLL and static"
cmake -S tests/consumers/cmake -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" -DZORVANE_DEPS_PREFIX="$cross_prefix" \
  -Dzorvane_DIR="$prefix/lib/cmake/zorvane" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
dlls_of "$work/cmake-build/consumer.exe" | grep -qx zorvane.dll || fail "consumer.exe does not import zorvane.dll"
run "$work/cmake-build/consumer.exe"
if dlls_of "$work/cmake-build/consumer_static.exe" | grep -qx zorvane.dll; then
  fail "consumer_static.exe imports zorvane.dll"
fi
run "$work/cmake-build/consumer_static.exe"
echo "Windows install check passed"
