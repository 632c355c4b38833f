# 32-bit ARM Linux, hard-float ABI (Debian's armhf): 32-bit long and size_t.
set(ZORVANE_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZORVANE_CROSS_PROCESSOR arm)
set(ZORVANE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-multiarch.cmake)
