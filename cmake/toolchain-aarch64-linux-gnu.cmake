# 64-bit ARM Linux.
set(ZORVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(ZORVANE_CROSS_PROCESSOR aarch64)
set(ZORVANE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-multiarch.cmake)
