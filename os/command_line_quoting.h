#pragma once
// Quoting arguments for a Windows command line, by the C runtime's splitting rules.

#include <string>
#include <string_view>

namespace os {

/// `argument` as one word of a Windows command line, so that the C runtime's splitting gives it
/// back whole: bare when it holds no blank or quote (and `always_quote` is false), else in
/// quotes with backslashes doubled only where they precede a quote or the closing quote. Works
/// on UTF-8 bytes: every character the rules name is ASCII.
std::string windows_quoted_argument(std::string_view argument, bool always_quote = false);

}  // namespace os
