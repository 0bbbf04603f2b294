# The simulation's float functions (engine/core/fmath.h). Every program's calls to the C
# library's transcendental functions, ours, glm's and the statically linked Bullet's, are
# wrapped at the link (--wrap=NAME turns a call of NAME into one of __wrap_NAME), so a race is
# the same whatever C library the platform has (glibc even picks other code for sinf and powf
# on x86-64 processors with FMA than on those without; the browser's is musl's): the service
# re-drives a posted run and needs the player's race bit for bit, on every target.
# Functions the C library computes exactly (sqrt, floor, fmod, ...) are not listed;
# tests/engine/fmath_imports_check.cmake fails the tests when a program still imports one.
# KELVO_LIBC_MATH=ON leaves the C library's functions in (races then differ between
# platforms). It replaces the switch KELVO_OWN_FMATH, which was off by default and would stay
# off in the caches of existing build folders.
option(KELVO_LIBC_MATH "Leave the C library's transcendental functions in (races differ between platforms)" OFF)
unset(KELVO_OWN_FMATH CACHE)
if(KELVO_LIBC_MATH)
  set(KELVO_OWN_FMATH OFF)
else()
  set(KELVO_OWN_FMATH ON)
endif()
set(KELVO_FMATH_WRAPPED
  sinf cosf sincosf tanf asinf acosf atanf atan2f expf exp2f logf log2f log10f powf hypotf
  sin cos sincos tan asin acos atan atan2 exp exp2 log log2 log10 pow hypot)
add_library(kelvo_fmath STATIC ${CMAKE_SOURCE_DIR}/engine/core/fmath.cpp)
target_include_directories(kelvo_fmath PUBLIC ${CMAKE_SOURCE_DIR})
if(KELVO_OWN_FMATH)
  foreach(fn IN LISTS KELVO_FMATH_WRAPPED)
    add_link_options(LINKER:--wrap=${fn})
  endforeach()
endif()
# Every target created from here on links it (a library that calls Bullet also lists it after
# Bullet, engine/physics/CMakeLists.txt, so the single-pass link of archives finds it).
link_libraries(kelvo_fmath)
