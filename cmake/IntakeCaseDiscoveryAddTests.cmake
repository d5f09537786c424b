# Lists the cases of one suite and writes the CTest file that registers a test per case.
# Run by the driver that intake_discover_cases() generates (see IntakeCaseDiscovery.cmake),
# which sets: target, suite, emulator, tests_file, test_prefix, test_suffix, working_directory,
# discovery_timeout, extra_args, labels, properties, driver_file, and, when ctest starts,
# intake_discovery_when_stale.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/IntakeBracket.cmake)

function(_intake_bracket_list out)
  set(quoted_items "")
  foreach(item IN LISTS ARGN)
    _intake_bracket(quoted "${item}")
    list(APPEND quoted_items "${quoted}")
  endforeach()
  list(JOIN quoted_items " " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# The names the suite lists with `--list --format terse` plus `more_arguments`: one
# "NAME: test" line per case (benchmarks show ": bench" and are left out).
function(_intake_list_cases out)
  execute_process(COMMAND ${emulator} "${suite}" --list --format terse ${ARGN}
                  WORKING_DIRECTORY "${working_directory}"
                  TIMEOUT ${discovery_timeout}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE "${tests_file}")
    string(JOIN " " command ${emulator} "${suite}" --list --format terse ${ARGN})
    message(FATAL_ERROR "Listing the cases failed (${status}): ${command}\n${listing}${errors}")
  endif()
  # One name per line; names hold no ';'.
  string(REPLACE "\r\n" "\n" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+): test$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(intake_discovery_when_stale)
  if(NOT EXISTS "${suite}")
    file(WRITE "${tests_file}" "add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n")
    return()
  endif()
  if(EXISTS "${tests_file}" AND NOT "${suite}" IS_NEWER_THAN "${tests_file}"
     AND NOT "${driver_file}" IS_NEWER_THAN "${tests_file}"
     AND NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${tests_file}")
    return()
  endif()
endif()

_intake_list_cases(cases)
_intake_list_cases(ignored_cases --ignored)

_intake_bracket_list(command ${emulator} "${suite}")
_intake_bracket_list(after_name ${extra_args})
if(extra_args)
  string(PREPEND after_name " ")
endif()
_intake_bracket(label_list "${labels}")
_intake_bracket(directory "${working_directory}")
_intake_bracket_list(more_properties ${properties})

set(content "# Written by IntakeCaseDiscoveryAddTests.cmake from the listing of the suite:\n")
string(APPEND content "# ${suite}\n")
foreach(name IN LISTS cases)
  _intake_bracket(test_name "${test_prefix}${name}${test_suffix}")
  _intake_bracket(case_name "${name}")
  string(APPEND content "add_test(${test_name} ${command} --exact ${case_name}${after_name})\n"
                        "set_tests_properties(${test_name} PROPERTIES\n"
                        "  WORKING_DIRECTORY ${directory} LABELS ${label_list}")
  if(name IN_LIST ignored_cases)
    string(APPEND content " DISABLED TRUE")
  endif()
  if(properties)
    string(APPEND content " ${more_properties}")
  endif()
  string(APPEND content ")\n")
endforeach()
if(NOT cases)
  # An empty listing would otherwise look like a green run.
  string(APPEND content "add_test([==[${target}_NO_CASES]==] [==[${target}_NO_CASES]==])\n")
endif()
file(WRITE "${tests_file}" "${content}")
