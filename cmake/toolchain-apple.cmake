# Builds for Apple's platforms with Xcode's compilers, on a Mac. The presets set
# CMAKE_SYSTEM_NAME (Darwin for macOS, iOS), CMAKE_OSX_SYSROOT (macosx,
# iphoneos, iphonesimulator) and CMAKE_OSX_ARCHITECTURES ("arm64;x86_64" makes
# universal binaries). OpenSSL, libsodium and GoogleTest built for the same SDK
# and architectures come from ZORVANE_DEPS_PREFIX.
if(NOT CMAKE_HOST_APPLE)
  message(FATAL_ERROR "Apple's SDKs exist only on macOS with Xcode")
endif()
set(ZORVANE_DEPS_PREFIX "" CACHE PATH "Prefix printed by scripts/cross-deps.sh for the SDK")
list(PREPEND CMAKE_PREFIX_PATH ${ZORVANE_DEPS_PREFIX})
if(CMAKE_SYSTEM_NAME STREQUAL "iOS")
  # The iOS search stays in the SDK and the prefix.
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZORVANE_DEPS_PREFIX})
endif()
