#pragma once
// The checks an alarm's id and body must pass before anything is stored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vell/rejection.h"

namespace vell {

/// The largest body accepted, in bytes.
inline constexpr std::size_t longest_body = 64 * 1024;

/// Accepts an id of 1 to 64 letters, digits, '.', '_' or '-', not starting with '.' or '-',
/// and not a name Windows reserves for a device; else says why not.
verdict accept_id(std::string_view id);

/// Accepts a body that is not empty, valid UTF-8 and at most `longest_body` bytes; else says
/// why not. A body read from a stream is read to at most one byte past the limit, so the reason
/// does not give the size.
verdict accept_body(std::string_view body);

/// A positional argument that a Unix-like shell on Windows rewrote into a path under its
/// install root: what it was and what it probably was as typed.
struct rewritten_argument {
  std::string as_received;
  std::string as_typed;
};

/// Recognises "<drive>:/<install root>/rest" for the known install roots of such shells
/// (drive letter and root compared without regard to letter case).
std::optional<rewritten_argument> rewritten_by_shell(std::string_view argument);

}  // namespace vell
