# GoogleTest for the Windows build, compiled from Debian's source package with the cross compiler
# (the libgtest-dev binaries are Linux ones). Gives the same targets as find_package(GTest).
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()
if(TARGET GTest::gtest)
  return()
endif()

set(MQTTDRV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${MQTTDRV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own build names them GTest::gtest and GTest::gtest_main, as find_package does.
include(GoogleTest)
