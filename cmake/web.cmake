# The intro as a web page: the same core built with emscripten, the web port (src/platform/web)
# put between the SDL port and SDL, the four data files bundled into keldrovan.data, and the page.
# tools/build-web configures it with the dependency cache on pkg-config's path and
# KELDROVAN_WEB_DATA naming the folder of the four files.
set(KELDROVAN_WEB_DATA "" CACHE PATH "Folder holding font.tga, logo.tga, credz.tga and music.xm")
set(KELDROVAN_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page is written")
if(NOT KELDROVAN_WEB_DATA)
  message(FATAL_ERROR "KELDROVAN_WEB_DATA must name the folder of the four data files")
endif()

# GL and GLU come from emscripten's GL emulation and web_glu.cpp: nothing to link.
add_library(OpenGL::GL INTERFACE IMPORTED)
add_library(OpenGL::GLU INTERFACE IMPORTED)
# The web builds of SDL2 and libopenmpt live in the dependency cache, outside emscripten's sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)

# The core's own file list, with the web port (src/platform/web); only what the page needs is
# built from it.
add_subdirectory(src EXCLUDE_FROM_ALL)

# What the web port stands in front of (SDL's display modes, windows, context, swap, events and
# boxes, and the immediate-mode calls the thin GL layer redraws), read from its sources; the rest
# of the core may call nothing else of GL or SDL but what web_calls.cmake allows.
include(src/platform/web/web_calls.cmake)
list(TRANSFORM KELDROVAN_WEB_REPLACED PREPEND "-Wl,--wrap=" OUTPUT_VARIABLE KELDROVAN_WEB_WRAPPED)
keldrovan_check_web_calls(keldrovan_core
  "$<FILTER:$<TARGET_OBJECTS:keldrovan_core>,EXCLUDE,/platform/web/>" keldrovan)

set(KELDROVAN_WEB_FILES ${KELDROVAN_DATA_FILE_NAMES})
set(KELDROVAN_WEB_PRELOAD)
set(KELDROVAN_WEB_DATA_DEPENDS)
foreach(file IN LISTS KELDROVAN_WEB_FILES)
  # A file missing from the folder is left out: the page then says what the intro says when it
  # cannot find it.
  if(EXISTS ${KELDROVAN_WEB_DATA}/${file})
    list(APPEND KELDROVAN_WEB_PRELOAD "SHELL:--preload-file ${KELDROVAN_WEB_DATA}/${file}@/${file}")
    list(APPEND KELDROVAN_WEB_DATA_DEPENDS ${KELDROVAN_WEB_DATA}/${file})
  else()
    message(WARNING "${KELDROVAN_WEB_DATA}/${file} is missing: the page will say so")
  endif()
endforeach()

# Read from a file: a $ on the command line does not survive the build tool's quoting.
file(WRITE ${CMAKE_BINARY_DIR}/library_funcs.txt "$autoResumeAudioContext\n$dynCall\n")

set(KELDROVAN_WEB_QUIET_GL ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/web_quiet_gl.js)
set_target_properties(keldrovan PROPERTIES EXCLUDE_FROM_ALL OFF SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY ${KELDROVAN_WEB_OUT}
                      LINK_DEPENDS "${KELDROVAN_WEB_DATA_DEPENDS};${KELDROVAN_WEB_QUIET_GL}")
target_link_options(keldrovan PRIVATE
  ${KELDROVAN_WEB_WRAPPED}
  ${KELDROVAN_WEB_PRELOAD}
  -sLEGACY_GL_EMULATION=1
  # The loop is the intro's own: the swap, the idle pass and the opening of the sound wait for
  # the browser (EM_ASYNC_JS). Only the functions on a direct path to those waits are made able
  # to unwind; no wait is ever reached through a function pointer.
  -sASYNCIFY=1
  -sASYNCIFY_IGNORE_INDIRECT=1
  -sALLOW_MEMORY_GROWTH=1
  # One instance per run, main called by the page (its promise gives the exit code): Escape
  # ends it, starting again makes a fresh one.
  -sMODULARIZE=1
  -sEXPORT_NAME=createKeldrovan
  -sINVOKE_RUN=0
  -sEXPORTED_RUNTIME_METHODS=ccall,ENV
  # What SDL's sound and events call from JavaScript.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library_funcs.txt
  # The GL emulation's notices that it is in use stay out of the console.
  "SHELL:--pre-js ${KELDROVAN_WEB_QUIET_GL}"
)

# The page, the worklet's script, the compressed copies and the zip are written after every
# link. The zip holds the page's files (not their compressed copies) with index.html at its
# root, for the upload form of a site that hosts pages.
find_program(KELDROVAN_BROTLI brotli REQUIRED)
find_program(KELDROVAN_GZIP gzip REQUIRED)
set(KELDROVAN_WEB_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/web_page.html)
set(KELDROVAN_WEB_WORKLET ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/web_sound_worklet.js)
set(KELDROVAN_WEB_PUBLISH ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_publish.cmake)
set(KELDROVAN_WEB_ZIP keldrovan-web.zip)
add_custom_command(
  OUTPUT ${KELDROVAN_WEB_OUT}/index.html
  BYPRODUCTS ${KELDROVAN_WEB_OUT}/${KELDROVAN_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -DPAGE_TEMPLATE=${KELDROVAN_WEB_PAGE} -DWORKLET=${KELDROVAN_WEB_WORKLET}
          -DOUT=${KELDROVAN_WEB_OUT} -DBROTLI=${KELDROVAN_BROTLI} -DGZIP=${KELDROVAN_GZIP}
          -DZIP=${KELDROVAN_WEB_ZIP} -P ${KELDROVAN_WEB_PUBLISH}
  DEPENDS keldrovan ${KELDROVAN_WEB_PAGE} ${KELDROVAN_WEB_WORKLET} ${KELDROVAN_WEB_PUBLISH}
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/source_facts.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_names.h
          ${CMAKE_CURRENT_SOURCE_DIR}/src/scene/screen_space.h
          ${KELDROVAN_WEB_OUT}/THIRD-PARTY.txt
  VERBATIM)
add_custom_target(keldrovan_page ALL DEPENDS ${KELDROVAN_WEB_OUT}/index.html)

# The notices of what the page links into keldrovan.wasm (libopenmpt, SDL2), from the Debian
# packages' copyright files at build time; the page links the file.
set(KELDROVAN_WEB_NOTICES
    "libopenmpt=/usr/share/doc/libopenmpt0/copyright|SDL2=/usr/share/doc/libsdl2-2.0-0/copyright")
add_custom_command(
  OUTPUT ${KELDROVAN_WEB_OUT}/THIRD-PARTY.txt
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/docs/third-party-web.txt
          -DOUTPUT=${KELDROVAN_WEB_OUT}/THIRD-PARTY.txt "-DNOTICES=${KELDROVAN_WEB_NOTICES}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/release_text.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/release_text.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/docs/third-party-web.txt
          /usr/share/doc/libopenmpt0/copyright /usr/share/doc/libsdl2-2.0-0/copyright
  COMMENT "Writing THIRD-PARTY.txt"
  VERBATIM
)
