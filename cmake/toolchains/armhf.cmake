# armhf.cmake - cross build for 32-bit ARM (armhf) with Debian's g++-arm-linux-gnueabihf, tests under qemu-arm.
set(MAVO_CROSS_TRIPLE arm-linux-gnueabihf)
set(MAVO_CROSS_PROCESSOR armv7l)
set(MAVO_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
