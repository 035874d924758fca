# s390x.cmake - cross build for big-endian s390x with Debian's g++-s390x-linux-gnu, tests under qemu-s390x.
set(MAVO_CROSS_TRIPLE s390x-linux-gnu)
set(MAVO_CROSS_PROCESSOR s390x)
set(MAVO_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
