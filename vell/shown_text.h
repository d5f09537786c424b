#pragma once
// Text from the user or the file system as vell shows it in messages: control characters are
// escaped, so that an id, a path or a body can't drive the terminal it is printed on.

#include <string>
#include <string_view>

namespace vell {

/// The text with each control character (C0, DEL and C1) written as an escape: \n, \r, \t or
/// \u{1b}, and each byte that is not part of UTF-8 as \x{ff}. Everything else, backslashes of
/// Windows paths included, is kept as it is.
std::string escaped(std::string_view text);

/// escaped(text) in double quotes.
std::string quoted(std::string_view text);

}  // namespace vell
