# debian-cross.cmake - the common part of the toolchain files beside it: a
# Debian cross compiler (g++-TRIPLE), the target's libraries from
# /usr/TRIPLE, and qemu-user running the target's programs, so that ctest
# runs the tests on this machine. The including file sets MAVO_CROSS_TRIPLE,
# MAVO_CROSS_PROCESSOR and MAVO_CROSS_QEMU (the name after qemu-).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MAVO_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${MAVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MAVO_CROSS_TRIPLE}-g++)

# Libraries and headers of the target only; programs of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MAVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run under qemu-user; -L: the target's dynamic loader
# and C library, where the cross packages put them; -E: MAVO_EMULATED=1 in
# the environment of every program there and of the programs it starts, so
# that a test may take a smaller size. A toolchain file may set
# MAVO_CROSS_RUNNER to another way of starting them.
if(NOT DEFINED MAVO_CROSS_RUNNER)
  set(MAVO_CROSS_RUNNER /usr/bin/qemu-${MAVO_CROSS_QEMU} -L /usr/${MAVO_CROSS_TRIPLE} -E MAVO_EMULATED=1)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${MAVO_CROSS_RUNNER})
