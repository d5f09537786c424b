# Fails when a source of the runner, the suite, its support layer or the os layer reads the
# environment other than through the reader of the settings tables (runner/settings/): a read
# outside the tables would be a setting no table names, so no refusal, name-slip check or test of
# the tables would see it. The os layer's environment facility (os/environment*) is the one
# call the reader makes; elsewhere in os/ the system's variables (TMPDIR, PATH) are handed in.
# Passing the inherited environment on to a child, whole, reads no setting and is not looked for.
# Tests and their helpers (*_test.cpp, testing/) set and read variables of their own.
# Run as: cmake -DROOT=<source folder> -P CheckEnvironmentReads.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed runner/settings/settings_variables.h os/environment.h os/environment_posix.cpp
    os/environment_win32.cpp)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/runner/*.cpp ${ROOT}/runner/*.h
     ${ROOT}/support/*.cpp ${ROOT}/support/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
     ${ROOT}/os/*.cpp ${ROOT}/os/*.h)
set(readers "")
foreach(source ${sources})
  if(source MATCHES "_test\\.cpp$" OR source MATCHES "/testing/" OR source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines
       REGEX "get_variable|get_path_variable|os::variables[^_a-z]|getenv|GetEnvironmentVariable")
  if(lines)
    list(APPEND readers "${source}: ${lines}")
  endif()
endforeach()
if(readers)
  list(JOIN readers "\n  " listed)
  message(FATAL_ERROR "read the environment outside the settings tables' reader:\n  ${listed}")
endif()
message(STATUS "the runner, the suite, support/ and os/ read the environment only through the "
               "tables")
