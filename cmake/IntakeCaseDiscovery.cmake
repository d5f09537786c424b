# IntakeCaseDiscovery: one CTest test per case of a suite built on the docket case runner.
#
#   include(IntakeCaseDiscovery)
#   intake_discover_cases(<target>
#     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#     [EXTRA_ARGS arg...]            # handed to the suite after `--exact NAME`
#     [WORKING_DIRECTORY dir]        # of the listing and of every test (default: this binary dir)
#     [LABELS label...]              # default: the target's name
#     [PROPERTIES name value...]     # further test properties, e.g. TIMEOUT 300
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#     [DISCOVERY_TIMEOUT seconds])   # default 60
#
# The suite's own listing (`--list --format terse`, one "NAME: test" line per case, and the
# same with `--ignored` for the cases marked to skip) is read either right after the suite is
# linked (POST_BUILD, the default) or each time ctest starts and the suite has changed since the
# last listing (PRE_TEST; use it where the suite cannot run at build time, e.g. while its
# emulator is not set up yet). Each case becomes a test named PREFIX NAME SUFFIX that runs
#
#   [emulator...] <suite> --exact NAME [EXTRA_ARGS...]
#
# The emulator is the target's CROSSCOMPILING_EMULATOR (from CMAKE_CROSSCOMPILING_EMULATOR), so
# a cross-built suite is listed and run through it. Cases marked to skip are registered DISABLED.
# Benchmarks of the suite are not registered. The default mode can be set for a whole project
# with INTAKE_CASE_DISCOVERY_MODE.

set(_intake_case_discovery_script ${CMAKE_CURRENT_LIST_DIR}/IntakeCaseDiscoveryAddTests.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/IntakeBracket.cmake)

function(intake_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_MODE;DISCOVERY_TIMEOUT"
                        "EXTRA_ARGS;LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "intake_discover_cases: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "intake_discover_cases: ${target} is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT arg_LABELS)
    set(arg_LABELS ${target})
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(INTAKE_CASE_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${INTAKE_CASE_DISCOVERY_MODE})
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "intake_discover_cases: DISCOVERY_MODE must be POST_BUILD or PRE_TEST")
  endif()

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases)
  if(multi_config)
    set(config_suffix "-$<CONFIG>")
  else()
    set(config_suffix "")
  endif()

  # The driver sets the listing's inputs and runs the script that writes the tests file; it
  # is generated so that the suite's path and its emulator are those of the build.
  set(driver "${base}_driver${config_suffix}.cmake")
  set(tests_file "${base}_tests${config_suffix}.cmake")
  set(content "")
  foreach(pair
          "target;${target}"
          "suite;$<TARGET_FILE:${target}>"
          "emulator;$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>"
          "tests_file;${tests_file}"
          "test_prefix;${arg_TEST_PREFIX}"
          "test_suffix;${arg_TEST_SUFFIX}"
          "working_directory;${arg_WORKING_DIRECTORY}"
          "discovery_timeout;${arg_DISCOVERY_TIMEOUT}")
    list(POP_FRONT pair name)
    _intake_bracket(value "${pair}")
    string(APPEND content "set(${name} ${value})\n")
  endforeach()
  # Lists keep their items apart as one bracket argument each.
  foreach(name extra_args labels properties)
    string(TOUPPER ${name} upper)
    set(items "")
    foreach(item IN LISTS arg_${upper})
      _intake_bracket(quoted "${item}")
      string(APPEND items " ${quoted}")
    endforeach()
    string(APPEND content "set(${name}${items})\n")
  endforeach()
  _intake_bracket(script "${_intake_case_discovery_script}")
  string(APPEND content "set(driver_file \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
                        "include(${script})\n")
  file(GENERATE OUTPUT "${driver}" CONTENT "${content}")

  # ctest reads this file when it starts; it adds the tests of the configuration tested.
  set(include_file ${base}_include.cmake)
  if(multi_config)
    string(CONCAT pick
           "if(NOT CTEST_CONFIGURATION_TYPE)\n"
           "  add_test([==[${target}_NOT_AVAILABLE]==] [==[${target}_NOT_AVAILABLE]==])\n"
           "  return()\n"
           "endif()\n"
           "set(_driver [==[${base}_driver-]==]\${CTEST_CONFIGURATION_TYPE}.cmake)\n"
           "set(_tests_file [==[${base}_tests-]==]\${CTEST_CONFIGURATION_TYPE}.cmake)\n")
  else()
    string(CONCAT pick
           "set(_driver [==[${driver}]==])\n"
           "set(_tests_file [==[${tests_file}]==])\n")
  endif()

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
                       BYPRODUCTS "${tests_file}"
                       COMMAND "${CMAKE_COMMAND}" -P "${driver}"
                       VERBATIM)
    file(WRITE ${include_file}
         "${pick}"
         "if(EXISTS \"\${_tests_file}\")\n"
         "  include(\"\${_tests_file}\")\n"
         "else()\n"
         "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
         "endif()\n")
  else()
    # The driver lists the cases again only when the suite or the driver is newer than the
    # last listing.
    file(WRITE ${include_file}
         "${pick}"
         "set(intake_discovery_when_stale TRUE)\n"
         "include(\"\${_driver}\")\n"
         "include(\"\${_tests_file}\")\n")
  endif()

  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
