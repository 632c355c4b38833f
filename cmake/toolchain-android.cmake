# Cross build for Android with the NDK's own toolchain file. The NDK is found
# through ANDROID_NDK_HOME (or ANDROID_NDK_ROOT); the presets set ANDROID_ABI
# (arm64-v8a, armeabi-v7a, x86_64, x86) and ANDROID_PLATFORM. libc++ is linked
# into the library statically, so an app loading it needs no libc++_shared.so
# of a matching NDK. OpenSSL, libsodium and GoogleTest for the ABI come from
# ZORVANE_DEPS_PREFIX.
set(ZORVANE_NDK "$ENV{ANDROID_NDK_HOME}")
if(NOT ZORVANE_NDK)
  set(ZORVANE_NDK "$ENV{ANDROID_NDK_ROOT}")
endif()
if(NOT EXISTS "${ZORVANE_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "set ANDROID_NDK_HOME to an Android NDK (r23 or newer)")
endif()
set(ANDROID_STL c++_static CACHE STRING "")
include("${ZORVANE_NDK}/build/cmake/android.toolchain.cmake")

set(ZORVANE_DEPS_PREFIX "" CACHE PATH "Prefix printed by scripts/cross-deps.sh for the ABI")
list(APPEND CMAKE_FIND_ROOT_PATH ${ZORVANE_DEPS_PREFIX})
