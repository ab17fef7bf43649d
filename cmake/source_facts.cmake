# The facts the build writes into files that are not C++ (the menu entry, the page), read from
# the one header each lives in, so that no second copy can drift:
#   KELDROVAN_WINDOW_CLASS, KELDROVAN_WINDOW_TITLE   src/shell/window_names.h
#   KELDROVAN_SCREEN_WIDTH, KELDROVAN_SCREEN_HEIGHT  src/scene/screen_space.h
function(keldrovan_read_constant variable header name)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../${header} lines
       REGEX "^constexpr [a-z ]+\\*? ${name} = [^;]+;")
  if(NOT lines MATCHES "= \"?([A-Za-z0-9_]+)")
    message(FATAL_ERROR "${header} defines no ${name}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
keldrovan_read_constant(KELDROVAN_WINDOW_CLASS src/shell/window_names.h kWindowClassName)
keldrovan_read_constant(KELDROVAN_WINDOW_TITLE src/shell/window_names.h kWindowTitle)
keldrovan_read_constant(KELDROVAN_SCREEN_WIDTH src/scene/screen_space.h kScreenWidth)
keldrovan_read_constant(KELDROVAN_SCREEN_HEIGHT src/scene/screen_space.h kScreenHeight)
