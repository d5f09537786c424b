/*
 * Copies the text byte by byte, leaving malformed UTF-8 as it was, and hands each control
 * character to append_escape.
 */
#include "vell/shown_text.h"

namespace vell {
namespace {

void append_escape(std::string& out, unsigned code) {
  static constexpr std::string_view hex = "0123456789abcdef";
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
      if (code >= 0x10) out += hex[code >> 4];
      out += hex[code & 15];
      out += '}';
  }
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      append_escape(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, the C1 controls, in UTF-8.
      append_escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      // A 0xc2 that ends the text or starts a printable character such as U+00A0 is copied here.
      out += text[i];
    }
  }
  return out;
}

std::string quoted(std::string_view text) { return "\"" + escaped(text) + "\""; }

}  // namespace vell
