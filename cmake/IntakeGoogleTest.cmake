# GoogleTest for the project's own tests: an installed package first (find_package), else
# built from a source folder (Debian's googletest package puts one in /usr/src/googletest).
# Either way the tests link GTest::gtest_main.

find_package(GTest QUIET)
if(NOT TARGET GTest::gtest_main)
  set(INTAKE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, used when no installed GoogleTest package is found")
  if(NOT EXISTS ${INTAKE_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR
      "GoogleTest not found: install it (Debian: googletest or libgtest-dev), point GTest_DIR "
      "at its package, set INTAKE_GTEST_SOURCE_DIR to its sources, or configure with "
      "-DINTAKE_BUILD_TESTS=OFF to build the suite and vell alone.")
  endif()
  message(STATUS "GoogleTest: building from ${INTAKE_GTEST_SOURCE_DIR}")
  # Built from source with the project's flags, so that a Windows build gets one too.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${INTAKE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  message(STATUS "GoogleTest: found package ${GTest_VERSION}")
endif()
