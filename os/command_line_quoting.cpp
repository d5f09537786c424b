// Quoting arguments for a Windows command line.

#include "os/command_line_quoting.h"

namespace os {

// Works in one pass, holding back each run of backslashes until the next character, or the end,
// shows whether the run must be doubled.
std::string windows_quoted_argument(std::string_view argument, bool always_quote) {
  if (!always_quote && !argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3, the last of which escapes the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace os
