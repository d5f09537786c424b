#pragma once
// The process's own arguments as UTF-8 text.

#include <cstddef>
#include <string>
#include <vector>

#include "os/result.h"

namespace os {

/// An argument that is not valid text (unpaired surrogate; invalid UTF-8 on POSIX).
struct invalid_argument_text {
  std::size_t index = 0;  ///< zero-based: the program name is argument 0
};

/// The process arguments, program name first, or the first argument that is not valid text.
/// On Windows they are taken from the system's UTF-16 command line (argc/argv are ignored).
basic_result<std::vector<std::string>, invalid_argument_text> process_arguments(int argc,
                                                                                char** argv);

/// The process arguments after the program name, or the first of them that is not valid text
/// (its index counted as above). The program name is the path the program was started by, which
/// need not be text; a program that never uses it still runs from a folder so named.
basic_result<std::vector<std::string>, invalid_argument_text> arguments_after_program_name(
    int argc, char** argv);

/// The process arguments after the program name as the system holds them, text or not: on POSIX
/// every byte as it is; on Windows as UTF-8, failing (as above) at an argument with an unpaired
/// surrogate, which UTF-8 cannot carry. For a program that checks its text itself and takes
/// some arguments (paths) as bytes.
basic_result<std::vector<std::string>, invalid_argument_text> argument_bytes_after_program_name(
    int argc, char** argv);

}  // namespace os
