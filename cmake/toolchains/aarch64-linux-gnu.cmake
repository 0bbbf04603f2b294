# Cross build for 64-bit ARM Linux (aarch64) with Debian's cross compiler and the arm64
# multiarch libraries (/usr/lib/aarch64-linux-gnu): scripts/arm64.sh installs both.
# Test programs run under qemu-user, also when CTest lists their cases.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# qemu-user-static's program (scripts/arm64.sh installs it) or qemu-user's.
find_program(KELVO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVO_QEMU_AARCH64})

# Headers are shared (/usr/include, plus /usr/include/aarch64-linux-gnu), libraries and
# package configs come from the arm64 folders only, so no x86-64 library can slip in.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_PREFIX_PATH /usr/lib/aarch64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# Extra .pc files of the cross build (scripts/arm64.sh writes libpq's there).
if(DEFINED ENV{KELVO_ARM64_PKG_CONFIG})
  set(ENV{PKG_CONFIG_LIBDIR} "$ENV{KELVO_ARM64_PKG_CONFIG}:$ENV{PKG_CONFIG_LIBDIR}")
endif()
