/*
 * Makes text fit to print by walking it one UTF-8 character at a time: control characters and
 * stray bytes become visible escapes, other characters are copied unchanged.
 */
#include "vell/shown_text.h"

#include <cstddef>
#include <optional>

#include "os/utf8.h"

namespace vell {
namespace {

constexpr std::string_view hex = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u{";
      // No leading zero is written: 0x1b gives 1b, 7 gives 7. The caller passes nothing above
      // 0x9f, so two digits are enough.
      if (code >= 0x10) out += hex[code >> 4];
      out += hex[code & 15];
      out += '}';
  }
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    // Moves `at` past the character or the bad bytes; the loop depends on that to end, and the
    // slice from `start` to `at` is what gets written.
    const std::optional<char32_t> character = os::next_utf8_character(text, at);
    if (!character) {
      // Bytes that are not UTF-8 (a path's name may hold them) show as what they are.
      for (std::size_t i = start; i < at; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out += "\\x{";
        out += hex[byte >> 4];
        out += hex[byte & 15];
        out += '}';
      }
    } else if (*character < 0x20 || (*character >= 0x7f && *character <= 0x9f)) {
      // C0, DEL and the C1 controls.
      append_escape(out, static_cast<unsigned>(*character));
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return out;
}

std::string quoted(std::string_view text) { return "\"" + escaped(text) + "\""; }

}  // namespace vell
