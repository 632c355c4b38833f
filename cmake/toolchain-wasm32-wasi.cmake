# Cross build for WebAssembly (wasm32-wasi) with Debian's clang-16, libc++ and
# wasi-libc, which install into the multiarch folders (/usr/include/wasm32-wasi,
# /usr/lib/wasm32-wasi), so clang finds them without a --sysroot. OpenSSL,
# libsodium and GoogleTest come from scripts/cross-deps.sh wasm32-wasi, whose
# printed prefix is ZORVANE_DEPS_PREFIX. Test programs run under Node's WASI.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-16 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-16 CACHE FILEPATH "")
# Only the wasm32 headers (libc++'s first): clang would otherwise fall back on
# the host's /usr/include. libc++ for wasm32 is built without exceptions.
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter /usr/include/wasm32-wasi")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -isystem /usr/include/wasm32-wasi/c++/v1 -idirafter /usr/include/wasm32-wasi -fno-exceptions")
# OpenSSL's libcrypto needs wasi-libc's emulations of signals, process clocks,
# mmap and getpid.
set(CMAKE_C_STANDARD_LIBRARIES "-lwasi-emulated-signal -lwasi-emulated-process-clocks -lwasi-emulated-mman -lwasi-emulated-getpid")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
# Programs get a stack as large as Linux gives: wasm-ld's default is 64 KiB,
# and running past a wasm stack corrupts memory rather than faulting. Links see
# the header flags above too, which the driver would call unused.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,stack-size=8388608 -Wno-unused-command-line-argument")

set(ZORVANE_DEPS_PREFIX "" CACHE PATH "Prefix printed by scripts/cross-deps.sh wasm32-wasi")
set(CMAKE_FIND_ROOT_PATH ${ZORVANE_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Node's fast calls into WASI keep the module's memory from before it grew, so
# a test that grows it a lot crashes Node now and then: they are turned off.
find_program(ZORVANE_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVANE_NODE} --experimental-wasi-unstable-preview1 --no-warnings
    --no-turbo-fast-api-calls ${CMAKE_CURRENT_LIST_DIR}/../scripts/wasi-run.mjs)
