# The GL and SDL calls of the intro that the web port handles, and the check that the rest of the
# code makes no other. Included by the web build (cmake/web.cmake) and by the native tests.
#
# Replaced: every function the web port defines as __wrap_NAME is linked in place of NAME
# (--wrap=NAME), so the list is read from the port's own sources and cannot drift from them.
set(KELDROVAN_WEB_PORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELDROVAN_WEB_REPLACED)
foreach(source platform_web.cpp web_gl.cpp)
  file(STRINGS ${KELDROVAN_WEB_PORT_DIR}/${source} definitions
       REGEX "^[A-Za-z].*[ *]__wrap_[A-Za-z0-9_]+\\(.*\\{$")
  foreach(line IN LISTS definitions)
    string(REGEX MATCH "__wrap_([A-Za-z0-9_]+)\\(" _ "${line}")
    list(APPEND KELDROVAN_WEB_REPLACED ${CMAKE_MATCH_1})
  endforeach()
endforeach()

# Allowed as they are: calls that emscripten's GL emulation and SDL's own web build serve as the
# desktop's do (state, matrices, clears, textures; SDL's set-up, window bits, hints and its one
# display, the page's), and
# gluBuild2DMipmaps, which web_glu.cpp defines for the browser that has no GLU. A call in
# neither list fails the web build: it would reach the emulation unchecked by the frame tests.
set(KELDROVAN_WEB_ALLOWED
  glClear glClearColor glClearDepth glDepthFunc glGenTextures glDeleteTextures glLoadIdentity
  glMatrixMode glOrtho glPixelStorei glViewport gluBuild2DMipmaps
  SDL_DestroyWindow SDL_GL_CreateContext SDL_GL_DeleteContext SDL_GL_GetAttribute
  SDL_GL_GetDrawableSize SDL_GL_SetAttribute SDL_GetCurrentVideoDriver SDL_GetError SDL_GetHint
  SDL_GetNumVideoDrivers SDL_GetVideoDriver SDL_GetWindowDisplayIndex SDL_GetWindowFlags
  SDL_GetWindowID SDL_InitSubSystem SDL_PushEvent SDL_QuitSubSystem SDL_RaiseWindow SDL_SetHint
  SDL_SetWindowInputFocus SDL_ShowCursor SDL_ShowWindow SDL_WasInit SDL_SetHintWithPriority
  SDL_strlcat SDL_strlcpy SDL_strcasecmp SDL_strcasestr SDL_strtokr
  SDL_GetNumVideoDisplays SDL_GetDisplayBounds SDL_GetDisplayName SDL_GetWindowPosition
  SDL_GetWindowSize SDL_GetWindowBordersSize SDL_IntersectRect
)

# The symbol lister: emscripten's own emnm for wasm objects (CMake's CMAKE_NM may be binutils'
# nm, which cannot read them); the native tests of the check use the native one.
if(EMSCRIPTEN)
  find_program(KELDROVAN_WEB_NM emnm REQUIRED)
else()
  set(KELDROVAN_WEB_NM ${CMAKE_NM})
endif()

# The command that checks OBJECTS (a list, generator expressions allowed): it fails naming every
# GL or SDL function that they call and neither list holds. Lists travel joined by "|".
function(keldrovan_web_calls_command out objects)
  set(handled ${KELDROVAN_WEB_REPLACED} ${KELDROVAN_WEB_ALLOWED})
  list(JOIN handled "|" handled)
  set(${out} ${CMAKE_COMMAND} -DNM=${KELDROVAN_WEB_NM} "-DOBJECTS=$<JOIN:${objects},|>"
      "-DHANDLED=${handled}" -P ${KELDROVAN_WEB_PORT_DIR}/check_web_calls.cmake PARENT_SCOPE)
endfunction()

# keldrovan_check_web_calls(LIBRARY OBJECTS PROGRAM): checks OBJECTS of LIBRARY whenever the
# library changes, before PROGRAM is linked.
function(keldrovan_check_web_calls library objects program)
  keldrovan_web_calls_command(command "${objects}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}_web_calls.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${command}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${library} $<TARGET_FILE:${library}> ${KELDROVAN_WEB_PORT_DIR}/web_calls.cmake
    COMMENT "Checking the GL and SDL calls of ${library} against the web port"
    VERBATIM)
  add_custom_target(${library}_web_calls DEPENDS ${stamp})
  add_dependencies(${program} ${library}_web_calls)
endfunction()
