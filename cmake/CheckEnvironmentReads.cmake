# Fails when a source of the runner, the suite or its support layer reads the environment other
# than through the reader of the settings tables: a read outside the tables would be a setting
# no table names, so no refusal, near-miss check or test of the tables would see it.
# Run as: cmake -DROOT=<source folder> -P CheckEnvironmentReads.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed runner/settings/settings_variables.h support/suite_settings.h)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/runner/*.cpp ${ROOT}/runner/*.h
     ${ROOT}/support/*.cpp ${ROOT}/support/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h)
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
message(STATUS "the runner, the suite and support/ read the environment only through the tables")
