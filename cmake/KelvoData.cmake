# The game's read-only data: which source folders make up the data root and where it
# installs. The file layer (engine/platform/data_files.cpp) compiles the same paths in, and
# the install rules copy the same folders, so the two cannot drift apart.
include(GNUInstallDirs)

set(KELVO_DATA_NAME kelvo-rally)
# <prefix>/share/kelvo-rally: levels/, fonts/, audio/ (and whatever else assets/ holds).
set(KELVO_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/${KELVO_DATA_NAME}")
set(KELVO_SOURCE_LEVELS_DIR "${CMAKE_SOURCE_DIR}/content/levels")
set(KELVO_SOURCE_ASSETS_DIR "${CMAKE_SOURCE_DIR}/assets")
# The data as seen from an installed executable, so a relocated prefix still finds it.
file(RELATIVE_PATH KELVO_DATA_BESIDE_EXECUTABLE
  "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${KELVO_INSTALL_DATA_DIR}")

if(IS_ABSOLUTE "${KELVO_INSTALL_DATA_DIR}")
  set(KELVO_INSTALL_FULL_DATA_DIR "${KELVO_INSTALL_DATA_DIR}")
else()
  set(KELVO_INSTALL_FULL_DATA_DIR "${CMAKE_INSTALL_PREFIX}/${KELVO_INSTALL_DATA_DIR}")
endif()

# kelvo_data_layout_definitions(SOURCE): the layout compiled into one source file.
function(kelvo_data_layout_definitions source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    KELVO_INSTALL_DATA_DIR="${KELVO_INSTALL_FULL_DATA_DIR}"
    KELVO_DATA_BESIDE_EXECUTABLE="${KELVO_DATA_BESIDE_EXECUTABLE}"
    KELVO_SOURCE_LEVELS_DIR="${KELVO_SOURCE_LEVELS_DIR}"
    KELVO_SOURCE_ASSETS_DIR="${KELVO_SOURCE_ASSETS_DIR}"
    KELVO_BUILD_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# The service's copy of the circuit files: <prefix>/share/kelvo-service/tracks.
set(KELVO_SERVICE_TRACKS_DIR "${CMAKE_INSTALL_DATADIR}/kelvo-service/tracks")
file(RELATIVE_PATH KELVO_SERVICE_TRACKS_BESIDE_EXECUTABLE
  "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${KELVO_SERVICE_TRACKS_DIR}")
function(kelvo_service_tracks_definitions source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    KELVO_SERVICE_TRACKS_INSTALL_DIR="${CMAKE_INSTALL_PREFIX}/${KELVO_SERVICE_TRACKS_DIR}"
    KELVO_SERVICE_TRACKS_BESIDE_EXECUTABLE="${KELVO_SERVICE_TRACKS_BESIDE_EXECUTABLE}"
    KELVO_SOURCE_LEVELS_DIR="${KELVO_SOURCE_LEVELS_DIR}"
    KELVO_BUILD_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# The fallback fonts for scripts Roboto lacks come from Debian's packages, not the repository
# (scripts/packages/fonts.txt installs them): each is copied unchanged into assets/fonts/ at
# configure time, where every consumer of assets/ (the data root of a checkout, the install
# rules, the browser's packages, the APK) finds it. Origins and licences: assets/README.md.
set(KELVO_PACKAGED_FONTS
  "fonts-noto-core:/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf"
  "fonts-noto-core:/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf"
  "fonts-noto-core:/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf"
  "fonts-droid-fallback:/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf")
foreach(entry IN LISTS KELVO_PACKAGED_FONTS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 package)
  list(GET parts 1 file)
  get_filename_component(name "${file}" NAME)
  if(EXISTS "${file}")
    file(COPY "${file}" DESTINATION "${KELVO_SOURCE_ASSETS_DIR}/fonts")
  elseif(NOT EXISTS "${KELVO_SOURCE_ASSETS_DIR}/fonts/${name}")
    message(WARNING "${file} is missing (Debian package ${package}; scripts/setup.sh installs it): "
      "names in its script will draw as \"?\"")
  endif()
endforeach()
