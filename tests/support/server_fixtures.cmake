# The fixtures that stand real servers up and drive real programs: processes, private Xvfb, Xorg
# and weston servers, X11 windows and screen grabs, sound servers and what their monitors record,
# whole files read back. They use none of the intro's own code but its music decoder's header, so
# both the Linux build and the Windows tests' own project (tests/windows) build them from here.
# The includer sets KELDROVAN_TEST_BUILD_DIR: the Linux build whose programs BuildPath names.
if(NOT TARGET PkgConfig::X11)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
endif()
if(NOT TARGET PkgConfig::XRANDR)
  pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET GLOBAL xrandr)
endif()
set(KELDROVAN_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(keldrovan_server_fixtures STATIC
  ${KELDROVAN_TEST_SUPPORT_DIR}/process.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/randr_watch.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/read_file.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/screen_grab.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/sound_compare.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/sound_server.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/weston_server.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/x11_window.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/xorg_server.cpp
  ${KELDROVAN_TEST_SUPPORT_DIR}/xvfb_server.cpp
)
target_include_directories(keldrovan_server_fixtures PUBLIC ${KELDROVAN_TEST_SUPPORT_DIR}/..
                           ${KELDROVAN_TEST_SUPPORT_DIR}/../../src)
target_compile_definitions(keldrovan_server_fixtures PUBLIC
                           KELDROVAN_BUILD_DIR="${KELDROVAN_TEST_BUILD_DIR}")
target_link_libraries(keldrovan_server_fixtures PUBLIC PkgConfig::X11 PkgConfig::XRANDR)

# The main of every test program: unpaced and without a sound card unless told otherwise. A build
# of the benchmarks alone may have no test framework.
find_package(GTest QUIET)
if(GTest_FOUND)
  add_library(keldrovan_test_main OBJECT ${KELDROVAN_TEST_SUPPORT_DIR}/test_main.cpp)
  target_link_libraries(keldrovan_test_main PUBLIC GTest::gtest)
endif()
