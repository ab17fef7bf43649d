# KELDROVAN_DATA_FILE_NAMES: the names of the intro's four data files, read from the one list of
# them in src/scene/data_files.h, in its order (font, logo, credits, music).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../src/scene/data_files.h definitions
     REGEX "^inline constexpr const char\\* k[A-Za-z]+File = \"[^\"]+\";")
set(KELDROVAN_DATA_FILE_NAMES)
foreach(line IN LISTS definitions)
  string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
  list(APPEND KELDROVAN_DATA_FILE_NAMES ${CMAKE_MATCH_1})
endforeach()
list(LENGTH KELDROVAN_DATA_FILE_NAMES count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "src/scene/data_files.h must name four data files, not ${count}")
endif()
list(JOIN KELDROVAN_DATA_FILE_NAMES " " KELDROVAN_DATA_FILE_LIST)

# Where every build writes the generated files (the folder ./run starts the intro from).
set(KELDROVAN_DATA_DIR ${CMAKE_BINARY_DIR}/data)
list(TRANSFORM KELDROVAN_DATA_FILE_NAMES PREPEND ${KELDROVAN_DATA_DIR}/
     OUTPUT_VARIABLE KELDROVAN_DATA_FILES)
