# The README's case example: the code block after the line that starts `<!-- example: case`.
#
# Included, it defines intake_readme_case_example(). Run as a script
#   cmake -DREADME=README.md -DCASE_FILE=tests/new_alarm_intake.cpp -DOUTPUT=out.cpp -P this
# it writes a copy of the case file with the example pasted in at the end of its namespace, as
# the README tells a newcomer to add it.

function(intake_readme_case_example out readme)
  file(READ "${readme}" text)
  string(FIND "${text}" "\n<!-- example: case" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${readme}: no line starting `<!-- example: case` before the case example")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  set(fence "\n```cpp\n")
  string(FIND "${text}" "${fence}" open)
  if(open EQUAL -1)
    message(FATAL_ERROR "${readme}: no ```cpp block after the case example's marker")
  endif()
  string(LENGTH "${fence}" fence_length)
  math(EXPR start "${open} + ${fence_length}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${readme}: the case example's block does not end")
  endif()
  string(SUBSTRING "${text}" 0 ${close} example)
  set(${out} "${example}\n" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  intake_readme_case_example(example "${README}")
  file(READ "${CASE_FILE}" cases)
  set(namespace_end "}  // namespace intake")
  string(FIND "${cases}" "${namespace_end}" end REVERSE)
  if(end EQUAL -1)
    message(FATAL_ERROR "${CASE_FILE}: no `${namespace_end}` to paste the example before")
  endif()
  string(SUBSTRING "${cases}" 0 ${end} head)
  string(SUBSTRING "${cases}" ${end} -1 tail)
  file(WRITE "${OUTPUT}" "${head}${example}\n${tail}")
endif()
