# Cross build for an ARM Linux with Debian's cross compilers and the target's
# libraries installed through multiarch (/usr/lib/<triplet>). The toolchain
# file of each target sets ZORVANE_CROSS_TRIPLET, ZORVANE_CROSS_PROCESSOR and
# ZORVANE_CROSS_QEMU, then includes this one. Test programs run under
# qemu-user on multiarch's loader and C library: the cross sysroot's loader
# would pair with multiarch's newer libc, and threads hang in that mix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZORVANE_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${ZORVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZORVANE_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVANE_CROSS_TRIPLET})

# Multiarch keeps ARM libraries beside the host's under /usr, so the search
# stays in /usr and the library architecture picks the ARM folders.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZORVANE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVANE_CROSS_QEMU})
