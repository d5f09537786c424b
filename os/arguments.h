#pragma once
// The process's own arguments as UTF-8 text.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace os {

/// The process arguments, program name first. On Windows they are taken from the system's
/// UTF-16 command line (argc/argv are ignored). Returns the zero-based index of the first
/// argument that is not valid text (unpaired surrogate; invalid UTF-8 on POSIX) through
/// `invalid_index`, and then an empty list.
std::vector<std::string> process_arguments(int argc, char** argv,
                                           std::optional<std::size_t>& invalid_index);

}  // namespace os
