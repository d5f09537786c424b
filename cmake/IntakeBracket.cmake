# _intake_bracket(out text): `text` as a CMake bracket argument that holds it unchanged, for
# the files that case discovery writes. Included by IntakeCaseDiscovery.cmake and by the
# script it runs, which find it beside themselves.
include_guard(GLOBAL)

function(_intake_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()
