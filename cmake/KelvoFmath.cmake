# The simulation's float functions (engine/core/fmath.h). With KELVO_OWN_FMATH every program's
# calls to the C library's transcendental functions, ours, glm's and the statically linked
# Bullet's, are wrapped at the link (--wrap=NAME turns a call of NAME into one of
# __wrap_NAME), so a race is the same whatever C library the platform has (glibc even picks
# other code for sinf and powf on x86-64 processors with FMA than on those without).
# Functions the C library computes exactly (sqrt, floor, fmod, ...) are not listed;
# tests/engine/fmath_imports_check.cmake fails the tests when a program still imports one.
# Off until the levels' margins are re-checked with it: the races move (every result of these
# functions is correctly rounded, glibc's atan2f and sincosf are not), and a handful of
# knife-edge outcomes move with them (the note of issue 28 lists them).
option(KELVO_OWN_FMATH "Route the C library's transcendental functions to engine/core/fmath.h" OFF)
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
