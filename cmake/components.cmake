# intake_component(<name> <dir> [TEST_PREFIX prefix] [library...])
#
# Adds a static library from every *.cpp of a folder (tests aside), linked to the libraries
# given, and a test executable <prefix><file name> for each *_test.cpp there. Platform files
# count only on their platform: *_posix.cpp, *_linux.cpp and *_posix_test.cpp on POSIX (a Linux file
# compiles empty elsewhere), *_win32.cpp and *_win32_test.cpp on Windows.
function(intake_component name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TEST_PREFIX" "")
  if(WIN32)
    set(other_platform "(_posix|_linux)")
  else()
    set(other_platform "_win32")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|${other_platform})\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  intake_warnings(${name})
  target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  if(INTAKE_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(FILTER tests EXCLUDE REGEX "${other_platform}_test\\.cpp$")
    foreach(test_source ${tests})
      get_filename_component(test_name ${test_source} NAME_WE)
      intake_test(${arg_TEST_PREFIX}${test_name} ${test_source})
      target_link_libraries(${arg_TEST_PREFIX}${test_name} PRIVATE ${name})
    endforeach()
  endif()
endfunction()
