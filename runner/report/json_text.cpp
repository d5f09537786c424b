/*
 * Builds a quoted JSON string by copying runs of plain bytes in one piece and breaking off only at
 * a byte that needs an escape.
 */
#include "runner/report/json_text.h"

#include <array>

namespace docket {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  // The bytes with an escape of their own; every other one is written as \u00xx.
  static constexpr std::string_view named_bytes = "\b\t\n\f\r\"\\";
  static constexpr std::array<std::string_view, 7> named_escapes = {"\\b", "\\t",  "\\n", "\\f",
                                                                    "\\r", "\\\"", "\\\\"};
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative, fall below 0x20 and be escaped,
    // which would break up UTF-8 sequences.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
    // Flushes the plain run before this byte; the next run starts after it.
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    if (const std::size_t named = named_bytes.find(static_cast<char>(byte));
        named != std::string_view::npos) {
      out += named_escapes[named];
    } else {
      out += "\\u00";
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0F];
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

}  // namespace docket
