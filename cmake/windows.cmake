# The Windows build (included by the top-level CMakeLists.txt when cross-building): the intro
# and its data, statically linked so that keldrovan.exe needs nothing but system DLLs, and the
# zip a Windows user downloads. The tests run on Linux against this build (tests/windows).

# libopenmpt, cross-built as a static library by tools/windows-libopenmpt.
set(KELDROVAN_OPENMPT_PREFIX "" CACHE PATH "Install prefix of the Windows libopenmpt")
add_library(keldrovan_openmpt INTERFACE)
target_include_directories(keldrovan_openmpt INTERFACE ${KELDROVAN_OPENMPT_PREFIX}/include)
# Its own dependencies on Windows' COM and RPC libraries come after it on the command line.
target_link_libraries(keldrovan_openmpt INTERFACE ${KELDROVAN_OPENMPT_PREFIX}/lib/libopenmpt.a
                      ole32 rpcrt4)
add_library(PkgConfig::OPENMPT ALIAS keldrovan_openmpt)

# The C and C++ runtimes and the thread library go into the program itself; symbol names stay
# out of what users download.
add_link_options(-static -static-libgcc -static-libstdc++ -s)

# make_assets runs under Wine (the crosscompiling emulator) in a prefix of the build's own.
set(KELDROVAN_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the build")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KELDROVAN_WINE_PREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)

add_subdirectory(src)
add_subdirectory(assets)
set_target_properties(keldrovan keldrovan-scr PROPERTIES WIN32_EXECUTABLE ON)

# The program's resources: icon, version information and manifest, from the project's version
# and the copyright line of LICENSE.
enable_language(RC)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE KELDROVAN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright [0-9, -]+ " "" KELDROVAN_COMPANY "${KELDROVAN_COPYRIGHT}")
set(KELDROVAN_VERSION_4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(KELDROVAN_MANIFEST ${CMAKE_BINARY_DIR}/keldrovan.manifest)
configure_file(src/platform/win32/keldrovan.manifest ${KELDROVAN_MANIFEST} @ONLY)
# The screen saver's resources add its settings box.
set(KELDROVAN_FILE_NAME keldrovan.exe)
set(KELDROVAN_FILE_DESCRIPTION "Keldrovan demo intro")
set(KELDROVAN_RC_PROGRAM "")
configure_file(src/platform/win32/keldrovan.rc.in ${CMAKE_BINARY_DIR}/keldrovan.rc @ONLY)
set(KELDROVAN_FILE_NAME keldrovan.scr)
set(KELDROVAN_FILE_DESCRIPTION "Keldrovan screen saver")
set(KELDROVAN_RC_PROGRAM "#define KELDROVAN_SCREEN_SAVER 1")
configure_file(src/platform/win32/keldrovan.rc.in ${CMAKE_BINARY_DIR}/keldrovan-scr.rc @ONLY)
target_sources(keldrovan PRIVATE ${CMAKE_BINARY_DIR}/keldrovan.rc)
target_sources(keldrovan-scr PRIVATE ${CMAKE_BINARY_DIR}/keldrovan-scr.rc)
foreach(program keldrovan keldrovan-scr)
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/win32)
  add_dependencies(${program} keldrovan_ico)
endforeach()
set_source_files_properties(${CMAKE_BINARY_DIR}/keldrovan.rc ${CMAKE_BINARY_DIR}/keldrovan-scr.rc
                            PROPERTIES OBJECT_DEPENDS "${KELDROVAN_ICO};${KELDROVAN_MANIFEST}")

# Renders chosen frames of the real intro window into a file, for comparing with Linux.
add_executable(frame_dump tests/windows/frame_dump.cpp)
target_link_libraries(frame_dump PRIVATE keldrovan_core)
# The real intro, telling a test of each frame it draws, for timing its pace from outside.
add_executable(frame_clock tests/windows/frame_clock.cpp)
target_link_libraries(frame_clock PRIVATE keldrovan_core)
# A window of another program's own for the screen saver's preview to draw in, as the display
# settings dialog has one.
add_executable(preview_host tests/windows/preview_host.cpp)
set_target_properties(preview_host PROPERTIES WIN32_EXECUTABLE ON)

# What a Windows user downloads: the program, the screen saver, their four data files, and the texts that go with a
# release (how to use it, our licence, the notices of what is linked into the program), all with
# Windows' line endings.
set(KELDROVAN_ZIP ${CMAKE_BINARY_DIR}/keldrovan-windows.zip)
set(KELDROVAN_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip-stage)
set(KELDROVAN_ZIP_FILES ${KELDROVAN_DATA_FILES})
set(KELDROVAN_RELEASE_TEXT ${CMAKE_SOURCE_DIR}/cmake/release_text.cmake)
set(KELDROVAN_ZIP_TEXTS ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
    ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt)
set(KELDROVAN_WINDOWS_NOTICES
    "libopenmpt=/usr/share/doc/libopenmpt0/copyright|mingw-w64 runtime=/usr/share/doc/mingw-w64-x86-64-dev/copyright")
add_custom_command(
  OUTPUT ${KELDROVAN_ZIP_TEXTS}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/docs/keldrovan-windows.txt
          -DOUTPUT=${CMAKE_BINARY_DIR}/README.txt -P ${KELDROVAN_RELEASE_TEXT}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/LICENSE
          -DOUTPUT=${CMAKE_BINARY_DIR}/LICENSE.txt -P ${KELDROVAN_RELEASE_TEXT}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/docs/third-party-windows.txt
          -DOUTPUT=${CMAKE_BINARY_DIR}/THIRD-PARTY.txt "-DNOTICES=${KELDROVAN_WINDOWS_NOTICES}"
          -P ${KELDROVAN_RELEASE_TEXT}
  DEPENDS ${KELDROVAN_RELEASE_TEXT} ${CMAKE_SOURCE_DIR}/docs/keldrovan-windows.txt
          ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/docs/third-party-windows.txt
          /usr/share/doc/libopenmpt0/copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright
  COMMENT "Writing README.txt, LICENSE.txt and THIRD-PARTY.txt"
  VERBATIM
)
file(MAKE_DIRECTORY ${KELDROVAN_ZIP_STAGE})
add_custom_command(
  OUTPUT ${KELDROVAN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf keldrovan ${KELDROVAN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory keldrovan
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:keldrovan> $<TARGET_FILE:keldrovan-scr>
          ${KELDROVAN_ZIP_FILES} ${KELDROVAN_ZIP_TEXTS} keldrovan
  COMMAND zip -q -X -r ${KELDROVAN_ZIP} keldrovan
  DEPENDS keldrovan keldrovan-scr keldrovan_data ${KELDROVAN_ZIP_TEXTS}
  WORKING_DIRECTORY ${KELDROVAN_ZIP_STAGE}
  COMMENT "Packing keldrovan-windows.zip"
  VERBATIM
)
add_custom_target(keldrovan_zip ALL DEPENDS ${KELDROVAN_ZIP})
