# The browser build's compile and link settings (scripts/web.sh configures it).
# C++ exceptions are caught (nlohmann/json and the save layer throw); emscripten's default
# would abort on the first throw.
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions)

# kelvo_web_program(TARGET): the game as kelvo-rally.js + .wasm + .data, started by our own
# page (platform/web/), with the read-only data preloaded at /data and WebGL 2.
function(kelvo_web_program target)
  set(pkg "${CMAKE_BINARY_DIR}/page")
  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${pkg}")
  target_link_options(${target} PRIVATE
    -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sFULL_ES3
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728
    -sENVIRONMENT=web -sMODULARIZE=0 -sEXIT_RUNTIME=0 -sMINIFY_HTML=0
    -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,callMain,ccall -lidbfs.js -lopenal
    "SHELL:--preload-file ${KELVO_SOURCE_ASSETS_DIR}/audio@/data/audio"
    "SHELL:--preload-file ${KELVO_SOURCE_ASSETS_DIR}/fonts@/data/fonts"
    "SHELL:--preload-file ${KELVO_SOURCE_LEVELS_DIR}@/data/levels"
    "SHELL:--exclude-file *.md" "SHELL:--exclude-file *music_race*" "SHELL:--exclude-file *Symbola*"
    "SHELL:--exclude-file *Noto*" "SHELL:--exclude-file *DroidSans*")
  # The data is packed at link time: a changed level or sound links again.
  file(GLOB_RECURSE data CONFIGURE_DEPENDS ${KELVO_SOURCE_ASSETS_DIR}/audio/* ${KELVO_SOURCE_ASSETS_DIR}/fonts/*
    ${KELVO_SOURCE_LEVELS_DIR}/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${data})
  # What the menu does without, in a second package the page fetches once the menu is live,
  # so that the first load stays small: the race music (the menu's is in the first package)
  # and the fallback fonts for glyphs Roboto lacks. A race started before it arrives plays
  # without music; a name drawn before it shows "?" for such glyphs. The CJK font (3.4 MB) is
  # a third package, fetched only when a name first needs it.
  file(GLOB later CONFIGURE_DEPENDS ${KELVO_SOURCE_ASSETS_DIR}/audio/music_race* ${KELVO_SOURCE_ASSETS_DIR}/fonts/Symbola*
    ${KELVO_SOURCE_ASSETS_DIR}/fonts/Noto*)
  file(GLOB cjk CONFIGURE_DEPENDS ${KELVO_SOURCE_ASSETS_DIR}/fonts/DroidSansFallback*)
  foreach(part later cjk)
    set(args)
    foreach(f IN LISTS ${part})
      file(RELATIVE_PATH rel ${KELVO_SOURCE_ASSETS_DIR} ${f})
      list(APPEND args ${f}@/data/${rel})
    endforeach()
    add_custom_command(OUTPUT ${pkg}/kelvo-${part}.data ${pkg}/kelvo-${part}.js
      COMMAND python3 ${KELVO_EMSCRIPTEN_ROOT}/tools/file_packager.py ${pkg}/kelvo-${part}.data --preload ${args}
        --js-output=${pkg}/kelvo-${part}.js --no-node
      DEPENDS ${${part}} VERBATIM)
  endforeach()
  add_custom_target(${target}-later ALL DEPENDS ${pkg}/kelvo-later.data ${pkg}/kelvo-cjk.data)
  # The page and its script beside the program.
  foreach(f index.html kelvo-page.js kelvo-limiter.js)
    configure_file(${CMAKE_SOURCE_DIR}/platform/web/${f} ${pkg}/${f} COPYONLY)
  endforeach()
endfunction()
