# web_publish.cmake -- run after every link of the page (cmake -P): writes index.html with the
# byte counts of keldrovan.wasm and keldrovan.data (the page's progress bar counts against them,
# whatever encoding the server sends), and a brotli (.br) and a gzip (.gz) copy beside each file
# of the page, for servers that send precompressed files (tools/serve-web, nginx's gzip_static
# and brotli_static, and the like); then the zip ZIP in DIR of the page's files with
# THIRD-PARTY.txt (written before), index.html at its root.
# The page's title and its canvas's size come from the C++ headers (source_facts.cmake).
#   cmake -DPAGE_TEMPLATE=web_page.html -DWORKLET=web_sound_worklet.js -DOUT=DIR
#         -DBROTLI=path -DGZIP=path -DZIP=name.zip -P web_publish.cmake
file(SIZE ${OUT}/keldrovan.wasm KELDROVAN_WASM_BYTES)
file(SIZE ${OUT}/keldrovan.data KELDROVAN_DATA_BYTES)
include(${CMAKE_CURRENT_LIST_DIR}/source_facts.cmake)
configure_file(${PAGE_TEMPLATE} ${OUT}/index.html @ONLY)
configure_file(${WORKLET} ${OUT}/keldrovan-sound.js COPYONLY)

# A copy is made again only when its file is newer. gzip -n: no name or time in the header, so
# the same page gives the same bytes.
function(compress file suffix)
  if(EXISTS ${file}.${suffix} AND NOT ${file} IS_NEWER_THAN ${file}.${suffix})
    return()
  endif()
  if(suffix STREQUAL "br")
    execute_process(COMMAND ${BROTLI} -q 11 -f -o ${file}.br ${file} RESULT_VARIABLE failed)
  else()
    execute_process(COMMAND ${GZIP} -9 -n -c ${file} OUTPUT_FILE ${file}.gz
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "could not write ${file}.${suffix}")
  endif()
endfunction()

set(page_files index.html keldrovan.js keldrovan.wasm keldrovan.data keldrovan-sound.js)
foreach(name IN LISTS page_files)
  compress(${OUT}/${name} br)
  compress(${OUT}/${name} gz)
endforeach()

# Written whole under another name first: a hosting site is never offered half a zip.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP}.new --format=zip ${page_files}
                        THIRD-PARTY.txt
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUT}/${ZIP}")
endif()
file(RENAME ${OUT}/${ZIP}.new ${OUT}/${ZIP})
