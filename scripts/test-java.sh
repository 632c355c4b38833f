#!/usr/bin/env bash
# Builds the Java binding against the library in BUILD_DIR (default
# build/release): the JNI glue, the JAR with the glue of every platform found
# and the JUnit 5 tests, which run against the JAR (so the packed glue is
# extracted and loaded as a host's would be) and every conformance vector of
# the installed copy. Then the first-call example runs with the glue named by
# the system property instead. Installs the JDK and JUnit when missing.
#
# Platform folders beside the host's: build/arm64 (scripts/test-arm64.sh)
# gives linux-aarch64 and build/windows windows-x86-64, each when its cross
# compiler is there (neither is run here: no JVM for them); ZORVANE_JAVA_NATIVES
# may name a folder of further ready platform folders (such as
# windows-x86-64/zorvane_jni.dll), which are packed as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/lib.sh"
use_build_dir "${1:-$root/build/release}"

install_missing default-jdk-headless junit5 libjsr305-java
java_home="$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")"
export JAVA_HOME="$java_home"
junit=/usr/share/java/junit-platform-console-standalone.jar
jsr305=/usr/share/java/jsr305.jar

out="$build/java"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/natives" "$out/classes" "$out/test-classes"

echo "== install and the JNI glue"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# A self-contained static library (no libcrypto or libsodium symbols left to
# find) goes into the glue; otherwise the shared library is packed beside it.
static=OFF
undefined="$(nm -u "$prefix/lib/libzorvane.a" 2>/dev/null)"
grep -qE ' (EVP_|sodium_)' <<<"$undefined" || static=ON
cmake -S "$root/bindings/java/native" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON -DZORVANE_JNI_STATIC="$static" >/dev/null
cmake --build "$out/native" >/dev/null
host_dir="$out/natives/linux-x86-64"
[[ $(uname -m) == aarch64 ]] && host_dir="$out/natives/linux-aarch64"
mkdir -p "$host_dir"
cp "$out/native/libzorvane_jni.so" "$host_dir/"
[[ $static == OFF ]] && cp -L "$prefix/lib/libzorvane.so.0" "$host_dir/"

# The arm64 glue, cross-built where an arm64 build of the library exists.
arm="$root/build/arm64/src/libzorvane.so.0"
if [[ $(uname -m) == x86_64 && -f $arm ]] && command -v aarch64-linux-gnu-gcc >/dev/null; then
  mkdir -p "$out/natives/linux-aarch64"
  aarch64-linux-gnu-gcc -shared -fPIC -O2 -Wall -Wextra -Werror -I"$root/include" -I"$JAVA_HOME/include" \
    -I"$JAVA_HOME/include/linux" "$root/bindings/java/native/zorvane_jni.c" -o "$out/natives/linux-aarch64/libzorvane_jni.so" \
    -L"$(dirname "$arm")" -l:libzorvane.so.0 -Wl,-rpath,'$ORIGIN' -Wl,--exclude-libs,ALL
  cp -L "$arm" "$out/natives/linux-aarch64/"
fi
# The Windows glue, cross-built with mingw-w64 where a Windows build exists.
# Linux's jni_md.h serves: x86-64 Windows has one calling convention, mingw
# exports the entry points, and without _LP64 it makes jlong a long long.
# The DLL goes to the Windows build's bin folder, its import library to src.
win="$root/build/windows/bin/zorvane.dll"
if [[ -f $win ]] && command -v x86_64-w64-mingw32-gcc >/dev/null; then
  mkdir -p "$out/natives/windows-x86-64"
  x86_64-w64-mingw32-gcc -shared -O2 -Wall -Wextra -Werror -I"$root/include" -I"$JAVA_HOME/include" \
    -I"$JAVA_HOME/include/linux" "$root/bindings/java/native/zorvane_jni.c" \
    -o "$out/natives/windows-x86-64/zorvane_jni.dll" -L"$root/build/windows/src" -lzorvane
  cp "$win" "$out/natives/windows-x86-64/"
fi
if [[ -n ${ZORVANE_JAVA_NATIVES:-} ]]; then
  for dir in "$ZORVANE_JAVA_NATIVES"/*/; do cp -r "$dir" "$out/natives/"; done
fi

echo "== JAR"
# The library's classes are Java 8 bytecode, which every Android version reads.
javac --release 8 -Xlint:all -Werror -cp "$jsr305" -d "$out/classes" \
  $(find "$root/bindings/java/src/main/java" -name '*.java')
mkdir -p "$out/classes/zorvane/native"
cp -r "$out/natives/." "$out/classes/zorvane/native/"
jar --create --file "$out/zorvane.jar" -C "$out/classes" .
jar --list --file "$out/zorvane.jar" | grep '^zorvane/native/.' | sed 's/^/  /'

echo "== JUnit 5"
test_cp="$out/zorvane.jar:$junit:$jsr305"
javac --release 17 -Xlint:all -Werror -cp "$test_cp" -d "$out/test-classes" \
  $(find "$root/bindings/java/src/test/java" -name '*.java')
# The installed vectors where the install has them, else the checkout's.
if [[ -z ${ZORVANE_CONFORMANCE_DIR:-} && -d $prefix/share/zorvane/conformance ]]; then
  export ZORVANE_CONFORMANCE_DIR="$prefix/share/zorvane/conformance"
fi
cd "$root/bindings/java"
java -jar "$junit" --class-path "$out/test-classes:$test_cp" --scan-class-path "$out/test-classes" \
  --fail-if-no-tests --disable-banner --details=summary

echo "== first call, with the glue named by the system property and the installed library"
javac --release 17 -cp "$out/zorvane.jar:$jsr305" -d "$work/example" "$root/bindings/java/examples/FirstCall.java"
LD_LIBRARY_PATH="$prefix/lib" java -Dzorvane.library="$out/native/libzorvane_jni.so" -cp "$work/example:$out/classes" \
  FirstCall
