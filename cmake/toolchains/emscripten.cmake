# The browser build: Debian's emscripten, with the libraries scripts/web.sh built from Debian's
# source packages (KELVO_WEB_DEPS names the file it wrote: their folders and pkg-config files).
if(NOT KELVO_WEB_DEPS)
  set(KELVO_WEB_DEPS "$ENV{KELVO_WEB_DEPS}")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVO_WEB_DEPS)
find_program(KELVO_EMCC emcc REQUIRED)
get_filename_component(KELVO_EMCC_REAL "${KELVO_EMCC}" REALPATH)
get_filename_component(KELVO_EMSCRIPTEN_ROOT "${KELVO_EMCC_REAL}" DIRECTORY)
include("${KELVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
if(KELVO_WEB_DEPS)
  include("${KELVO_WEB_DEPS}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${KELVO_WEB_PREFIXES})
  set(ENV{PKG_CONFIG_LIBDIR} "${KELVO_WEB_PKG_CONFIG}")
  set(ENV{PKG_CONFIG_PATH} "")
  # nlohmann/json and glm, header-only, without the host's /usr/include on the path.
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${KELVO_WEB_HEADERS}")
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${KELVO_WEB_HEADERS}")
endif()
