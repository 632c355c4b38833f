#!/usr/bin/env bash
# Builds OpenSSL's libcrypto, libsodium and GoogleTest for a cross target from
# Debian's source packages of the versions the Linux build uses, once per
# machine, into a cache outside the checkout. Prints the prefix that holds all
# three (include/, lib/) on its last line of output; everything else goes to
# stderr.
# usage: cross-deps.sh TARGET, with TARGET one of
#   wasm32-wasi, x86_64-w64-mingw32 (on Debian, with Debian's cross compilers)
#   aarch64-linux-android, armv7a-linux-androideabi, x86_64-linux-android,
#   i686-linux-android (with the NDK in ANDROID_NDK_HOME; API level
#   ZORVANE_ANDROID_API, 21 unless set)
#   apple-macos (arm64 and x86_64), apple-iphoneos (arm64),
#   apple-iphonesimulator (arm64 and x86_64) (on macOS with Xcode)
# Where there is no apt (macOS), the pinned sources come from the same Debian
# pool over https and Debian's patches are applied with patch(1).
# The cache is ${ZORVANE_DEPS_CACHE:-$HOME/.cache/zorvane-deps}; each package is
# built into <cache>/<target>/<package>-<version> and kept while its recipe
# stays the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The source packages, pinned to the versions of libssl-dev, libsodium-dev and
# libgtest-dev on the Linux build, with the sha256 of their tarballs.
# name version orig-tarball orig-sha256 debian-sha256
pins=(
  "openssl 3.0.19-1~deb12u2 openssl_3.0.19.orig.tar.gz fa5a4143b8aae18be53ef2f3caf29a2e0747430b8bc74d32d88335b94ab63072 0c6c01d2a92f6b5f02fed230047461d2e8069f0112505686f51e4c9c8d8d5b8d"
  "libsodium 1.0.18-1+deb12u1 libsodium_1.0.18.orig.tar.gz d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4 f410474e46346b06b162defa05b1be26906aeed6cf309e3d4ebe30b4d1350733"
  "googletest 1.12.1-0.2 googletest_1.12.1.orig.tar.gz 81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2 03dca2d4c5d2add5afcca67a09c5664b04998ef2063b6bec0cb84563e6eef422"
)

# Where each package lies in Debian's archive, for hosts without apt.
pool_of() {
  case $1 in
    openssl) echo debian-security/pool/updates/main/o/openssl ;;
    libsodium) echo debian/pool/main/libs/libsodium ;;
    googletest) echo debian/pool/main/g/googletest ;;
  esac
}

usage() {
  echo "usage: $0 wasm32-wasi | x86_64-w64-mingw32 | aarch64-linux-android | armv7a-linux-androideabi |" >&2
  echo "       x86_64-linux-android | i686-linux-android | apple-macos | apple-iphoneos | apple-iphonesimulator" >&2
  exit 2
}
target=${1:-}
packages=()
case $target in
  wasm32-wasi)
    # llvm-16: an archiver that indexes wasm objects, which wasm-ld needs.
    packages=(clang-16 lld-16 llvm-16 libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32 wasi-libc)
    ;;
  x86_64-w64-mingw32) packages=(g++-mingw-w64-x86-64-posix) ;;
  *-linux-android | *-linux-androideabi) ;;
  apple-macos | apple-iphoneos | apple-iphonesimulator)
    if [ "$(uname -s)" != Darwin ]; then
      echo "cross-deps: $target needs macOS with Xcode" >&2
      exit 1
    fi
    ;;
  *) usage ;;
esac
# autoconf, automake, libtool: Debian's libsodium source carries no generated
# configure script. On macOS these come from elsewhere (Homebrew: autoconf
# automake libtool cmake ninja).
packages+=(dpkg-dev make perl cmake ninja-build xz-utils autoconf automake libtool)
has_apt=0
command -v apt-get >/dev/null 2>&1 && command -v dpkg-query >/dev/null 2>&1 && has_apt=1

log() { echo "cross-deps: $*" >&2; }
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
if [ $has_apt -eq 1 ]; then
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_get update -qq >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# apt-get source reads deb-src entries; add ones mirroring the deb entries when
# none are there.
deb_src=/etc/apt/sources.list.d/zorvane-deb-src.sources
has_deb_src() {
  grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if [ $has_apt -eq 1 ] && ! has_deb_src; then
  log "adding deb-src entries ($deb_src)"
  tmp_src=$(mktemp)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:[[:space:]]*deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp_src"
  else
    # One-line format: every "deb" line again as "deb-src".
    {
      echo "Types: deb-src"
      grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list 2>/dev/null |
        sed -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' |
        awk 'NR==1 {print "URIs: " $1; printf "Suites:"} {printf " %s", $2} END {print "\nComponents: main"}'
    } >"$tmp_src"
  fi
  $sudo_cmd install -m 644 "$tmp_src" "$deb_src"
  rm -f "$tmp_src"
  apt_get update -qq >&2
fi

cache=${ZORVANE_DEPS_CACHE:-$HOME/.cache/zorvane-deps}
mkdir -p "$cache/sources" "$cache/$target"
# One build per target at a time; concurrent callers wait and reuse it.
# macOS has no flock(1); there one caller at a time is up to the caller.
lock() { if command -v flock >/dev/null 2>&1; then flock "$@"; fi; }
exec 9>"$cache/$target/.lock"
lock 9

sha256() { if command -v sha256sum >/dev/null 2>&1; then sha256sum "$1"; else shasum -a 256 "$1"; fi; }
sha_ok() { [ -f "$1" ] && [ "$(sha256 "$1" | cut -d' ' -f1)" = "$2" ]; }

# Downloads and unpacks a pinned source package into $2, with Debian's patches
# applied. Falls back to the archive's pool when the apt sources list the
# package no more at that version, and says so.
fetch() {
  local name=$1 version=$2 orig=$3 orig_sha=$4 debian_sha=$5 dest=$6
  local upstream=${version#*:}
  local dsc=${name}_${upstream}.dsc debian=${name}_${upstream}.debian.tar.xz
  local dir=$cache/sources
  # Callers for other targets share the downloads.
  exec 8>"$dir/.lock"
  lock 8
  if [ $has_apt -eq 0 ]; then
    local file
    for file in "$orig" "$debian"; do
      [ -f "$dir/$file" ] || curl -fsSL -o "$dir/$file" "https://deb.debian.org/$(pool_of "$name")/$file" >&2
    done
    if ! sha_ok "$dir/$orig" "$orig_sha" || ! sha_ok "$dir/$debian" "$debian_sha"; then
      log "$name $version: the tarballs from https://deb.debian.org/$(pool_of "$name") do not match their pins"
      exit 1
    fi
    lock -u 8
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xf "$dir/$orig" -C "$dest" --strip-components=1
    tar -xf "$dir/$debian" -C "$dest"
    local patch
    if [ -f "$dest/debian/patches/series" ]; then
      while read -r patch _; do
        case $patch in '' | '#'*) continue ;; esac
        patch -d "$dest" -p1 -s <"$dest/debian/patches/$patch" >&2
      done <"$dest/debian/patches/series"
    fi
    return
  fi
  if ! sha_ok "$dir/$orig" "$orig_sha" || ! sha_ok "$dir/$debian" "$debian_sha" || [ ! -f "$dir/$dsc" ]; then
    local served
    served=$(apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -uV | tr '\n' ' ')
    if echo " $served " | grep -qF " $version "; then
      (cd "$dir" && apt-get source -qq --download-only "$name=$version" >&2)
    else
      log "$name $version is no longer in the apt sources, which serve: ${served:-nothing}"
      log "looking for $name $version in the archive's pool"
      local urls=() v u
      for v in $served; do
        while read -r u; do urls+=("${u%/*}"); done < <(apt-get source --print-uris -qq "$name=$v" 2>/dev/null |
          grep -o "^'[^']*'" | tr -d "'")
      done
      local found=0 base
      for base in $(printf '%s\n' "${urls[@]}" | sort -u); do
        if /usr/lib/apt/apt-helper -qq download-file "$base/$orig" "$dir/$orig" "SHA256:$orig_sha" >&2 2>/dev/null &&
          /usr/lib/apt/apt-helper -qq download-file "$base/$debian" "$dir/$debian" "SHA256:$debian_sha" >&2 2>/dev/null &&
          /usr/lib/apt/apt-helper -qq download-file "$base/$dsc" "$dir/$dsc" >&2 2>/dev/null; then
          found=1
          log "found $name $version at $base"
          break
        fi
      done
      if [ $found -eq 0 ]; then
        log "$name $version cannot be fetched. The newest served is $(echo "$served" | awk '{print $NF}'):"
        log "pin that one (version and the sha256 of its tarballs) at the top of $0"
        exit 1
      fi
    fi
    sha_ok "$dir/$orig" "$orig_sha" || {
      log "$orig does not match its pinned sha256"
      exit 1
    }
    sha_ok "$dir/$debian" "$debian_sha" || {
      log "$debian does not match its pinned sha256"
      exit 1
    }
  fi
  lock -u 8
  rm -rf "$dest"
  # The tarballs were checked against the pins above.
  dpkg-source -q --no-check -x "$dir/$dsc" "$dest" >&2
}

jobs=$(nproc 2>/dev/null || sysctl -n hw.ncpu)
case $target in
  wasm32-wasi)
    # Only the wasm32 headers: clang would fall back on the host's /usr/include.
    cc="clang-16 --target=wasm32-wasi -nostdlibinc -idirafter /usr/include/wasm32-wasi"
    ar=llvm-ar-16
    ranlib=llvm-ranlib-16
    # WASI has no user ids or file modes; OpenSSL asks the ids to know whether
    # it runs set-uid, and sets the mode of a random seed file it writes.
    compat=$cache/$target/wasi-compat.h
    printf '%s\n' '#include <sys/types.h>' 'static inline uid_t getuid(void) { return 0; }' \
      'static inline uid_t geteuid(void) { return 0; }' 'static inline gid_t getgid(void) { return 0; }' \
      'static inline gid_t getegid(void) { return 0; }' \
      'static inline int chmod(const char *path, mode_t mode) { (void)path; (void)mode; return 0; }' >"$compat"
    wasi_defs="-include $compat -D_WASI_EMULATED_SIGNAL -D_WASI_EMULATED_PROCESS_CLOCKS -D_WASI_EMULATED_MMAN -D_WASI_EMULATED_GETPID"
    # No threads, sockets, loadable modules or asynchronous jobs in WASI, and no
    # assembly for wasm32; only libcrypto is needed.
    openssl_configure=(linux-generic32 no-asm no-threads no-shared no-tests no-sock no-dso no-ui-console no-async
      no-afalgeng no-secure-memory "CC=$cc" "AR=$ar" "RANLIB=$ranlib"
      "CFLAGS=-O2 -DNO_SYSLOG $wasi_defs" "LDFLAGS=-lwasi-emulated-signal -lwasi-emulated-process-clocks -lwasi-emulated-mman -lwasi-emulated-getpid")
    sodium_configure=(--host=wasm32-wasi --disable-shared --without-pthreads --disable-ssp "CC=$cc" "AR=$ar"
      "RANLIB=$ranlib" "CFLAGS=-O2 -D_WASI_EMULATED_SIGNAL -D_WASI_EMULATED_PROCESS_CLOCKS"
      "LDFLAGS=-lwasi-emulated-signal -lwasi-emulated-process-clocks")
    gtest_cmake=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-wasm32-wasi.cmake" -Dgtest_disable_pthreads=ON)
    # Capturing output needs dup and mkstemp, which WASI lacks, and libc++ for
    # wasm32 cannot throw. Written into the installed custom header, so the
    # tests see what the library was built with.
    gtest_port="#define GTEST_HAS_STREAM_REDIRECTION 0
#define GTEST_HAS_PTHREAD 0
#define GTEST_HAS_EXCEPTIONS 0"
    # GoogleTest builds itself with exceptions whatever the flags say.
    gtest_no_exceptions=1
    ;;
  x86_64-w64-mingw32)
    openssl_configure=(mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32-)
    sodium_configure=(--host=x86_64-w64-mingw32 --disable-shared)
    gtest_cmake=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
      -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
      -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
      -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
      -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY)
    ;;
  *-linux-android | *-linux-androideabi)
    ndk=${ANDROID_NDK_HOME:-${ANDROID_NDK_ROOT:-}}
    if [ ! -f "$ndk/build/cmake/android.toolchain.cmake" ]; then
      log "set ANDROID_NDK_HOME to an Android NDK (r23 or newer)"
      exit 1
    fi
    api=${ZORVANE_ANDROID_API:-21}
    ndk_bin=$(echo "$ndk"/toolchains/llvm/prebuilt/*/bin)
    # OpenSSL's Android targets find the NDK's clang on PATH.
    export ANDROID_NDK_ROOT=$ndk PATH="$ndk_bin:$PATH"
    case $target in
      aarch64-*) openssl_target=android-arm64 abi=arm64-v8a ;;
      armv7a-*) openssl_target=android-arm abi=armeabi-v7a ;;
      x86_64-*) openssl_target=android-x86_64 abi=x86_64 ;;
      i686-*) openssl_target=android-x86 abi=x86 ;;
    esac
    openssl_configure=("$openssl_target" no-shared no-tests "-D__ANDROID_API__=$api")
    sodium_configure=(--host="$target" --disable-shared "CC=$ndk_bin/$target$api-clang" "AR=$ndk_bin/llvm-ar"
      "RANLIB=$ndk_bin/llvm-ranlib" "CFLAGS=-O2")
    gtest_cmake=(-DCMAKE_TOOLCHAIN_FILE="$ndk/build/cmake/android.toolchain.cmake" -DANDROID_ABI="$abi"
      -DANDROID_PLATFORM="android-$api" -DANDROID_STL=c++_static)
    ;;
  apple-*)
    sdk=${target#apple-}
    case $sdk in
      macos) sdk=macosx archs=(arm64 x86_64) min=-mmacosx-version-min=11.0 ;;
      iphoneos) archs=(arm64) min=-miphoneos-version-min=13.0 ;;
      iphonesimulator) archs=(arm64 x86_64) min=-mios-simulator-version-min=13.0 ;;
    esac
    # OpenSSL and libsodium build one architecture at a time; lipo joins them.
    apple_archs="${archs[*]}"
    openssl_configure=(no-shared no-tests "$min")
    sodium_configure=(--disable-shared "CFLAGS=-O2 $min")
    gtest_cmake=(-DCMAKE_OSX_SYSROOT="$sdk" "-DCMAKE_OSX_ARCHITECTURES=${apple_archs// /;}" "-DCMAKE_C_FLAGS=$min"
      "-DCMAKE_CXX_FLAGS=$min")
    [ "$sdk" = macosx ] || gtest_cmake+=(-DCMAKE_SYSTEM_NAME=iOS)
    ;;
esac

build_openssl() {
  ./Configure "${openssl_configure[@]}" --prefix="$1" --libdir=lib >&2
  make -j"$jobs" build_libs >&2
  make install_dev >&2
  rm -f "$1"/lib/libssl.* "$1"/lib/pkgconfig/libssl.pc "$1"/lib/pkgconfig/openssl.pc
}
build_libsodium() {
  [ -x configure ] || ./autogen.sh >&2
  ./configure "${sodium_configure[@]}" --prefix="$1" >&2
  make -j"$jobs" install >&2
}
# Apple: each architecture into its own prefix, then one universal archive.
openssl_apple_target() {
  case $sdk-$1 in
    macosx-arm64) echo darwin64-arm64-cc ;;
    macosx-x86_64) echo darwin64-x86_64-cc ;;
    iphoneos-arm64) echo ios64-xcrun ;;
    iphonesimulator-*) echo iossimulator-xcrun ;;
  esac
}
join_archs() {
  local prefix=$1 lib=$2 arch inputs=()
  for arch in $apple_archs; do inputs+=("$prefix/arch-$arch/lib/$lib"); done
  mkdir -p "$prefix/lib"
  lipo -create "${inputs[@]}" -output "$prefix/lib/$lib"
}
build_openssl_apple() {
  local arch
  for arch in $apple_archs; do
    make distclean >/dev/null 2>&1 || true
    ./Configure "$(openssl_apple_target "$arch")" "${openssl_configure[@]}" -arch "$arch" --prefix="$1/arch-$arch" \
      --libdir=lib >&2
    make -j"$jobs" build_libs >&2
    make install_dev >&2
  done
  join_archs "$1" libcrypto.a
  cp -R "$1/arch-${apple_archs%% *}/include" "$1/include"
  rm -rf "$1"/arch-*
}
build_libsodium_apple() {
  [ -x configure ] || ./autogen.sh >&2
  local arch host
  for arch in $apple_archs; do
    host=$arch-apple-darwin
    [ "$arch" = arm64 ] && host=aarch64-apple-darwin
    make distclean >/dev/null 2>&1 || true
    ./configure --host="$host" "${sodium_configure[@]}" "CC=xcrun -sdk $sdk clang -arch $arch" \
      --prefix="$1/arch-$arch" >&2
    make -j"$jobs" install >&2
  done
  join_archs "$1" libsodium.a
  cp -R "$1/arch-${apple_archs%% *}/include" "$1/include"
  rm -rf "$1"/arch-*
}
build_googletest_apple() { build_googletest "$@"; }

build_googletest() {
  [ -z "${gtest_port:-}" ] || echo "$gtest_port" >>googletest/include/gtest/internal/custom/gtest-port.h
  [ -z "${gtest_no_exceptions:-}" ] ||
    sed -i 's/set(cxx_exception_flags "-fexceptions")/set(cxx_exception_flags "-fno-exceptions")/' \
      googletest/cmake/internal_utils.cmake
  cmake -S . -B _build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" "${gtest_cmake[@]}" >&2
  cmake --build _build -j"$jobs" >&2
  cmake --install _build >&2
}

prefixes=()
for pin in "${pins[@]}"; do
  read -r name version orig orig_sha debian_sha <<<"$pin"
  prefix=$cache/$target/$name-$version
  # The recipe is part of the key, so a changed recipe builds again.
  case $name in
    openssl) options=("${openssl_configure[@]}") ;;
    libsodium) options=("${sodium_configure[@]}") ;;
    googletest) options=("${gtest_cmake[@]}" "${gtest_port:-}" "${gtest_no_exceptions:-}") ;;
  esac
  builder=build_$name
  [ -z "${apple_archs:-}" ] || builder=build_${name}_apple
  recipe=$(
    echo "$pin ${options[*]}"
    declare -f "$builder"
  )
  prefixes+=("$prefix")
  if [ -f "$prefix/.recipe" ] && [ "$(cat "$prefix/.recipe")" = "$recipe" ]; then
    continue
  fi
  log "building $name $version for $target"
  start=$SECONDS
  work=$cache/$target/build-$name
  fetch "$name" "$version" "$orig" "$orig_sha" "$debian_sha" "$work"
  rm -rf "$prefix"
  (cd "$work" && "$builder" "$prefix")
  echo "$recipe" >"$prefix/.recipe"
  rm -rf "$work"
  log "built $name $version in $((SECONDS - start))s"
done

# One prefix holding the three, linked to their own folders.
merged=$cache/$target/prefix
rm -rf "$merged.new"
mkdir -p "$merged.new"
for prefix in "${prefixes[@]}"; do
  (cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) ! -name .recipe) | while read -r f; do
    mkdir -p "$merged.new/$(dirname "$f")"
    ln -sfn "$prefix/${f#./}" "$merged.new/$f"
  done
done
rm -rf "$merged"
mv "$merged.new" "$merged"
echo "$merged"
