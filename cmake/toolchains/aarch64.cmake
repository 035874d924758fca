# aarch64.cmake - cross build for aarch64 with Debian's g++-aarch64-linux-gnu, tests under qemu-aarch64.
set(MAVO_CROSS_TRIPLE aarch64-linux-gnu)
set(MAVO_CROSS_PROCESSOR aarch64)
set(MAVO_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
