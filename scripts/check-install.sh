#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix and uses it as a host would:
# runs the installed tool (also after moving the prefix), builds a C program
# against it shared and static, through pkg-config and through find_package,
# and builds a C host that adds the source tree with add_subdirectory.
#
#   scripts/check-install.sh [BUILD_DIR]       (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}
jobs=${ZORVANE_JOBS:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
# Nothing may reach the library except through what the prefix itself says.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# not_linked_to_shared BINARY: a static link must not need libzorvane.so.
not_linked_to_shared() {
  if readelf -d "$1" | grep -q 'NEEDED.*libzorvane'; then fail "$1 needs libzorvane.so"; fi
}

version=$(sed -n 's/^#define ZORVANE_VERSION_STRING "\(.*\)"$/\1/p' include/zorvane.h)
major=${version%%.*}
echo "== installed files (version $version)"
test -L "$prefix/lib/libzorvane.so" || fail "libzorvane.so link missing"
soname=$(readelf -d "$prefix/lib/libzorvane.so" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = "libzorvane.so.$major" ] || fail "unexpected SONAME: $soname"
test -f "$prefix/lib/libzorvane.so.$version" || fail "libzorvane.so.$version missing"
test -f "$prefix/lib/libzorvane.a" || fail "libzorvane.a missing"
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion zorvane)" = "$version" ] ||
  fail "the pkg-config file gives another version"
# The conformance folder is the build tree's, file for file.
conformance="$prefix/share/zorvane/conformance"
for file in codes.json README.md "$root"/tests/vectors/conformance/*.json; do
  cmp -s "$build/share/zorvane/conformance/${file##*/}" "$conformance/${file##*/}" ||
    fail "share/zorvane/conformance/${file##*/} missing or not the build's"
done

echo "== the installed tool"
# keys, a signed release certificate, and its verification, all by the tool
tool_run() {
  local zv=$1/bin/zorvane
  readelf -d "$zv" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib\]' || fail "$zv has no \$ORIGIN/../lib run path"
  "$zv" help >/dev/null || fail "$zv help failed"
  [ "$("$zv" --version)" = "zorvane $version" ] || fail "$zv --version answered '$("$zv" --version)'"
  rm -f "$work/R1.key"
  local entry
  entry=$("$zv" keygen --id R1 --private "$work/R1.key")
  echo "{\"policy_keys\":[],\"release_keys\":[$entry],\"update_keys\":[]}" >"$work/keys.json"
  printf '%s' '{"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7}' \
    >"$work/release.json"
  "$zv" sign --private "$work/R1.key" --payload "$work/release.json" >"$work/release.env"
  local answer
  answer=$("$zv" release-verify --envelope "$work/release.env" --keys "$work/keys.json" \
    --now 2026-12-22T12:00:00Z --client-version 7)
  [[ $answer == '{"effective_at":"2026-03-01T00:00:00Z","key_id":"R1",'*'"ok":true,'* ]] ||
    fail "release-verify through the installed tool answered '$answer'"
}
tool_run "$prefix"
# A prefix moved elsewhere still works: nothing in it names where it was made.
mv "$prefix" "$work/moved"
tool_run "$work/moved"
mv "$work/moved" "$prefix"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
echo "== C consumer through pkg-config, shared"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c $(pkg-config --cflags --libs zorvane) \
  -Wl,-rpath,"$prefix/lib" -o "$work/consumer-pc"
"$work/consumer-pc"

echo "== C consumer through pkg-config, static"
# The archive by name, since -lzorvane prefers the shared library beside it;
# everything else it needs comes from the file's private fields.
static_libs=$(pkg-config --static --libs zorvane)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c $(pkg-config --cflags zorvane) \
  ${static_libs/-lzorvane/-l:libzorvane.a} -o "$work/consumer-pc-static"
not_linked_to_shared "$work/consumer-pc-static"
"$work/consumer-pc-static"

echo "== C consumer through find_package, shared and static"
cmake -S tests/consumers/cmake -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"
not_linked_to_shared "$work/cmake-build/consumer_static"
"$work/cmake-build/consumer_static"

echo "== C host that adds the source tree with add_subdirectory"
cmake -S tests/consumers/subdir -B "$work/subdir-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZORVANE_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/subdir-build" -j"$jobs" >/dev/null
"$work/subdir-build/host"
not_linked_to_shared "$work/subdir-build/host_static"
"$work/subdir-build/host_static"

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
echo "install check passed"
