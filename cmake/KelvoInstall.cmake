# Install layout (cmake --install) and the Debian packages (cpack), one per component:
#   data     the game's data in share/kelvo-rally/ (levels, fonts, sounds, ...), package
#            kelvo-rally-data, for any architecture
#   game     kelvo-rally, kelvo-savetool (needs data)
#   service  kelvo-service, its run-check worker kelvo-redrive (which drives a posted run again
#            in the game's simulation, so it needs data too), the circuit files the path check
#            reads, settings, systemd unit
# Data folders are installed whole (no file lists), so new levels, sounds or fonts need no
# change here. scripts/package.sh builds the packages with the /usr prefix.
include(GNUInstallDirs)

set(KELVO_PACKAGE_VERSION 0.1.0)

# ---- game ----
install(TARGETS kelvo-rally kelvo-savetool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
install(DIRECTORY ${KELVO_SOURCE_ASSETS_DIR}/ DESTINATION ${KELVO_INSTALL_DATA_DIR} COMPONENT data)
install(DIRECTORY ${KELVO_SOURCE_LEVELS_DIR}/ DESTINATION ${KELVO_INSTALL_DATA_DIR}/levels COMPONENT data
  FILES_MATCHING PATTERN "*.track")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo-rally COMPONENT game)

# ---- service ----
# kelvo-redrive beside the service, where it looks for it (setting redrive_program empty); it
# finds the game's data as the game does (../share/kelvo-rally from the programs).
install(TARGETS kelvo-service kelvo-redrive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
install(DIRECTORY ${KELVO_SOURCE_LEVELS_DIR}/ DESTINATION ${KELVO_SERVICE_TRACKS_DIR}
  COMPONENT service FILES_MATCHING PATTERN "Circuit*.track")
# The settings file and the unit name install-time paths (the prefix may be given to
# cmake --install): for /usr, the packages' prefix, settings live in /etc (not /usr/etc); any
# other prefix keeps everything under itself, so a scratch install touches nothing else.
install(CODE "
  set(KELVO_SERVICE_TEMPLATE \"${CMAKE_SOURCE_DIR}/packaging/kelvo-service.service.in\")
  set(KELVO_SERVICE_SETTINGS \"${CMAKE_SOURCE_DIR}/packaging/kelvo-service.json\")
  set(KELVO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(KELVO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
" COMPONENT service)
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(KELVO_SERVICE_CONF_DIR "/etc/kelvo-service")
  else()
    set(KELVO_SERVICE_CONF_DIR "${CMAKE_INSTALL_PREFIX}/etc/kelvo-service")
  endif()
  set(KELVO_SERVICE_BIN "${CMAKE_INSTALL_PREFIX}/${KELVO_BINDIR}/kelvo-service")
  set(KELVO_SERVICE_DOC_DIR "${CMAKE_INSTALL_PREFIX}/${KELVO_DATADIR}/doc/kelvo-service")
  set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kelvo-service.service")
  message(STATUS "Installing: ${unit}")
  configure_file("${KELVO_SERVICE_TEMPLATE}" "${unit}" @ONLY)
  set(settings "$ENV{DESTDIR}${KELVO_SERVICE_CONF_DIR}/kelvo-service.json")
  if(EXISTS "${settings}")
    message(STATUS "Keeping: ${settings} (the operator's own)")
  else()
    message(STATUS "Installing: ${settings}")
    # file(INSTALL) puts DESTDIR in front by itself (configure_file above does not).
    file(INSTALL "${KELVO_SERVICE_SETTINGS}" DESTINATION "${KELVO_SERVICE_CONF_DIR}")
  endif()
]] COMPONENT service)
install(FILES ${CMAKE_SOURCE_DIR}/service/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo-service COMPONENT service)
install(FILES ${CMAKE_SOURCE_DIR}/service/kelvo-service.example.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo-service/examples COMPONENT service)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/service/scripts/make-local-cert.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo-service/examples COMPONENT service)

# ---- Debian packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo-rally)
set(CPACK_PACKAGE_VERSION ${KELVO_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvo Rally")
set(CPACK_PACKAGE_CONTACT "Kelvo Rally developers <dev@kelvorally.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install as DESTDIR + /usr, so install-time code sees the real prefix (settings in /etc).
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL data game service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)

set(CPACK_DEBIAN_DATA_PACKAGE_NAME kelvo-rally-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DATA_DESCRIPTION "Kelvo Rally's levels, fonts and sounds\n The data of the game, shared by the game and by the leaderboard service's run check.")
set(kelvo_data_depends "kelvo-rally-data (= ${KELVO_PACKAGE_VERSION})")

set(CPACK_DEBIAN_GAME_PACKAGE_NAME kelvo-rally)
set(CPACK_COMPONENT_GAME_DESCRIPTION "One-touch 3D arcade racer\n Hold to drive, release to brake; in the air the same touch flips the car.\n Thirty levels, a garage, and online races against recorded ghosts.")
# SDL opens EGL/GL and the Mesa drivers at run time, and the game opens SDL2 and OpenAL at
# their first call and libcurl at its first request (engine/platform/shared_library.h), none
# of which dpkg-shlibdeps can see.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "${kelvo_data_depends}, libsdl2-2.0-0, libopenal1, libegl1, libgles2, libgl1, libcurl4, ca-certificates")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kelvo-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "Kelvo Rally leaderboard service\n HTTPS leaderboard, ghost runs and prizes for Kelvo Rally, on SQLite or PostgreSQL.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "openssl")
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "${kelvo_data_depends}")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/service/conffiles
  ${CMAKE_SOURCE_DIR}/packaging/debian/service/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/service/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/service/postrm)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
