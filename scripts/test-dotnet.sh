#!/usr/bin/env bash
# Builds the C# binding with mono's compiler against the library in BUILD_DIR
# and runs its tests with mono (every conformance vector of the installed
# copy among them). The library is found as a host finds it, by the file name
# the platform installs: the test folder holds libzorvane.so.0 and no
# libzorvane.so. Installs mono when missing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
use_build_dir "$@"
install_missing mono-devel

out="$build/dotnet"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/lib"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp -L "$prefix/lib/libzorvane.so.0" "$out/lib/"

facades=/usr/lib/mono/4.5/Facades
flags=(-warnaserror -langversion:7.2 -r:"$facades/System.Runtime.InteropServices.RuntimeInformation.dll")
echo "== mcs"
mcs -target:library -unsafe "${flags[@]}" -doc:"$out/Zorvane.xml" -out:"$out/Zorvane.dll" \
  "$root"/bindings/dotnet/src/*.cs
cp "$root/bindings/dotnet/src/Zorvane.dll.config" "$out/"
mcs -target:exe "${flags[@]}" -r:"$out/Zorvane.dll" -r:System.Numerics -out:"$out/ZorvaneTests.exe" \
  "$root"/bindings/dotnet/tests/*.cs

echo "== mono"
if [[ -z ${ZORVANE_CONFORMANCE_DIR:-} && -d $prefix/share/zorvane/conformance ]]; then
  export ZORVANE_CONFORMANCE_DIR="$prefix/share/zorvane/conformance"
fi
cd "$root/bindings/dotnet"
LD_LIBRARY_PATH="$out/lib" mono --debug "$out/ZorvaneTests.exe" | tee "$work/log"
# The runner's last line is the count; a run that tested nothing fails.
grep -Eq '^[1-9][0-9]* passed, 0 failed$' "$work/log"

echo "== the first-call example"
mcs -target:exe "${flags[@]}" -r:"$out/Zorvane.dll" -out:"$out/FirstCall.exe" "$root/bindings/dotnet/examples/FirstCall.cs"
LD_LIBRARY_PATH="$out/lib" mono "$out/FirstCall.exe"
