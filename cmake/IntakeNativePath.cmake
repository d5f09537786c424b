# Paths for the built programs, as tests/ and support/ hand them over at compile time.
include_guard(GLOBAL)

# A path as the built programs see it: on a Windows build, backslashes, and when the build
# runs on a POSIX host (the programs then run under wine) the host's root is drive Z:.
function(intake_native_path out path)
  if(WIN32)
    if(NOT CMAKE_HOST_WIN32)
      set(path "Z:${path}")
    endif()
    string(REPLACE "/" "\\" path "${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A path as the body of a C++ string literal.
function(intake_path_literal out path)
  intake_native_path(native "${path}")
  string(REPLACE "\\" "\\\\" native "${native}")
  set(${out} "\"${native}\"" PARENT_SCOPE)
endfunction()
