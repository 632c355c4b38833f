# CMake ships no platform file for WASI. Programs are WebAssembly modules, and
# there is no dynamic linking, so every library is a static archive.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")
set(CMAKE_STATIC_LIBRARY_SUFFIX ".a")
set(CMAKE_FIND_LIBRARY_PREFIXES "lib")
set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
# The usual prefixes (/, /usr, ...), which the toolchain's root path moves under
# the prefix of the cross-built dependencies.
include(Platform/UnixPaths)
