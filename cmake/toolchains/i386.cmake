# i386.cmake - cross build for 32-bit x86 (i386) with Debian's g++-i686-linux-gnu.
set(MAVO_CROSS_TRIPLE i686-linux-gnu)
set(MAVO_CROSS_PROCESSOR i686)
set(MAVO_CROSS_QEMU i386)
# A 64-bit x86 processor runs 32-bit x86 programs itself: they start through
# the target's dynamic loader, not under an emulator (qemu-i386 7.2 also
# hangs in the child of a fork in a dynamically linked program).
set(MAVO_CROSS_RUNNER /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
