# Cross-build for the board (Debian arm64) from an amd64 machine with Debian's
# crossbuild-essential-arm64. The target's libraries and headers come from a
# sysroot of unpacked arm64 packages (scripts/package makes one), named by
# -DHESTAVAR_CROSS_SYSROOT=DIR or the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT HESTAVAR_CROSS_SYSROOT)
  set(HESTAVAR_CROSS_SYSROOT "$ENV{HESTAVAR_CROSS_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${HESTAVAR_CROSS_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "HESTAVAR_CROSS_SYSROOT (\"${HESTAVAR_CROSS_SYSROOT}\") is not an arm64 sysroot")
endif()
# Try-compiles see the sysroot as well.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HESTAVAR_CROSS_SYSROOT)
set(ENV{HESTAVAR_CROSS_SYSROOT} "${HESTAVAR_CROSS_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${HESTAVAR_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${HESTAVAR_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${HESTAVAR_CROSS_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${HESTAVAR_CROSS_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${HESTAVAR_CROSS_SYSROOT}/usr/share/pkgconfig")

# Tests run under user-mode emulation with the sysroot as the target's root.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${HESTAVAR_CROSS_SYSROOT}")
