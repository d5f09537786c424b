# Compiler settings of the project: the warning set (every warning an error) for each compiler
# we build with, the Windows definitions and runtime, and the sanitizers.
#
# Sets INTAKE_WARNINGS, which intake_warnings() applies to each target of ours.

if(MSVC)
  set(INTAKE_WARNINGS /W4 /WX /permissive- /utf-8)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ and mingw-w64 g++.
  set(INTAKE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
      -Wduplicated-cond -Wlogical-op -Werror
      # g++ 12 reports std::string internals under -Wrestrict at -O2 and above (a known false
      # alarm).
      -Wno-restrict)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang has no -Wduplicated-cond or -Wlogical-op; its nearest checks of the same faults are
  # the tautological comparisons (on by default, the overlap check named here) and the
  # parenthesised logical operators of -Wall.
  set(INTAKE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
      -Wtautological-overlap-compare -Werror)
else()
  message(WARNING "Unknown compiler ${CMAKE_CXX_COMPILER_ID}: building without the warning set")
  set(INTAKE_WARNINGS "")
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  if(MSVC)
    # Static runtime: the .exe files run on a bare Windows.
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
endif()

# Static programs (the linux-static preset): the C and C++ runtimes are linked in, so the suite
# and vell run on a machine, or in a root, that has none of the build machine's libraries (a
# remote executor's worker, an empty chroot).
option(INTAKE_STATIC "Link the programs statically, the C and C++ runtimes included (Linux)" OFF)
if(INTAKE_STATIC)
  if(WIN32 OR APPLE OR MSVC)
    message(FATAL_ERROR "INTAKE_STATIC is for Linux builds; the Windows builds link their runtime statically already")
  endif()
  if(NOT INTAKE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "INTAKE_STATIC cannot be combined with the sanitizers, whose runtimes are shared")
  endif()
  add_link_options(-static)
endif()

if(INTAKE_SANITIZE STREQUAL "address")
  if(MSVC)
    add_compile_options(/fsanitize=address)
  else()
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  endif()
elseif(INTAKE_SANITIZE STREQUAL "thread")
  if(MSVC)
    message(FATAL_ERROR "MSVC has no thread sanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT INTAKE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "INTAKE_SANITIZE must be empty, address or thread (was ${INTAKE_SANITIZE})")
endif()

# The fuzz build (fuzz/, tools/fuzz.sh): everything is compiled with the fuzzer's coverage
# instrumentation and the address and undefined-behaviour sanitizers, so that faults in the code
# under test reach the fuzzer, and every program is linked with the sanitizers' runtime. The fuzz
# targets add libFuzzer itself.
if(INTAKE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR
            "INTAKE_BUILD_FUZZ needs clang++ (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT INTAKE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "INTAKE_BUILD_FUZZ brings its own sanitizers: leave INTAKE_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
