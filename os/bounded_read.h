#pragma once
// Reading input whose size the user controls without ever holding more than a set amount:
// a file or standard input may be endless (a device, a pipe that never closes).

#include <cstddef>
#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// The first `most` bytes of a file, or all of it when it is shorter. Errors carry the path.
result<std::string> read_file_prefix(std::string_view path, std::size_t most);

/// The first `most` bytes of standard input, or all of it up to its end when that is shorter.
/// Nothing more is read, so an endless input costs no more than `most` bytes.
result<std::string> read_standard_input_prefix(std::size_t most);

}  // namespace os
