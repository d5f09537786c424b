#pragma once
// Reading the start of a file, for formats whose files have a size limit.

#include <cstddef>
#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// Reads at most `limit` bytes from the start of a file: the whole file when it is no longer.
/// A caller that asks for one byte more than its format allows learns that a file is too
/// large without reading all of it.
result<std::string> read_file_prefix(std::string_view path, std::size_t limit);

}  // namespace os
