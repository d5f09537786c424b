# Cross-build for 64-bit Windows with clang and mingw-w64's runtime and libstdc++ (posix
# threads), linked by lld; tests run under wine. The Windows build of mingw-w64.cmake, by a
# second compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(intake_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${intake_mingw_triple})
set(CMAKE_CXX_COMPILER_TARGET ${intake_mingw_triple})
set(CMAKE_RC_COMPILER ${intake_mingw_triple}-windres)
set(CMAKE_SYSROOT /usr/${intake_mingw_triple})
set(CMAKE_FIND_ROOT_PATH /usr/${intake_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# clang does not find mingw-w64's GCC by itself (its folder is named like "12-posix"): ask that
# GCC where its libraries are, and take its C++ headers from beside them.
execute_process(
  COMMAND ${intake_mingw_triple}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE intake_mingw_libgcc
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE intake_mingw_gcc_status)
if(NOT intake_mingw_gcc_status EQUAL 0 OR NOT EXISTS "${intake_mingw_libgcc}")
  message(FATAL_ERROR "The clang Windows build needs mingw-w64's GCC (posix threads): "
                      "${intake_mingw_triple}-g++-posix was not found or gave no libgcc")
endif()
get_filename_component(intake_mingw_gcc_dir "${intake_mingw_libgcc}" DIRECTORY)
set(intake_mingw_cxx_headers ${intake_mingw_gcc_dir}/include/c++)

# -femulated-tls: mingw-w64's libstdc++ keeps its thread-local data the emulated way, so the
# code linked with it must too.
set(intake_mingw_flags
    "-femulated-tls -pthread -isystem ${intake_mingw_cxx_headers} -isystem ${intake_mingw_cxx_headers}/${intake_mingw_triple} -isystem ${intake_mingw_cxx_headers}/backward")
set(CMAKE_CXX_FLAGS_INIT "${intake_mingw_flags}")
set(CMAKE_C_FLAGS_INIT "-femulated-tls -pthread")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${intake_mingw_gcc_dir}")
endforeach()
