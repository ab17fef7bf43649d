# The library that keeps dlopen'd libraries loaded while the tests of a sanitizer build run;
# tests/sanitizer/run sets it up with the leak suppressions.
add_library(keldrovan_keep_loaded SHARED ${CMAKE_CURRENT_LIST_DIR}/keep_loaded.c)
# Plain C: it is also preloaded into Xvfb, openbox and ffmpeg, which have no sanitizer runtime.
target_compile_options(keldrovan_keep_loaded PRIVATE -fno-sanitize=all)
target_link_options(keldrovan_keep_loaded PRIVATE -fno-sanitize=all)
set_target_properties(keldrovan_keep_loaded PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
