# Fails when a program still imports a transcendental function from the C library: its
# result would then depend on the platform's libm (cmake/KelvoFmath.cmake routes them all to
# engine/core/fmath.h). A new one shows here by name: add it to KELVO_FMATH_WRAPPED and to
# fmath.cpp. Run by CTest: cmake -DNM=... -DPROGRAMS=a;b -P fmath_imports_check.cmake
set(transcendental
  sin cos tan sincos asin acos atan atan2 sinh cosh tanh asinh acosh atanh exp exp2 exp10 expm1
  log log2 log10 log1p logb pow hypot cbrt erf erfc lgamma tgamma j0 j1 jn y0 y1 yn)
set(pattern "")
foreach(fn IN LISTS transcendental)
  string(APPEND pattern "|${fn}|${fn}f")
endforeach()
string(SUBSTRING "${pattern}" 1 -1 pattern)
set(failed "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -D --undefined-only ${program} OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list the imports of ${program}")
  endif()
  string(REGEX MATCHALL "[ \n](${pattern})(@[^\n]*)?\n" found "${imports}")
  if(found)
    string(REPLACE "\n" " " found "${found}")
    list(APPEND failed "${program}:${found}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "programs import the C library's transcendental functions: ${failed}")
endif()
message(STATUS "no program imports a transcendental function of the C library")
