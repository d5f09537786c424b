// JSON string escaping for the machine-readable reports.

#include "runner/report/json_text.h"

namespace docket {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out += '"';
  // Start of the plain bytes not yet copied. They are appended as one run when an escape or the
  // end of the text is reached.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, fail the
    // test against 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
    // For a"b the quote is at 1, so one byte is copied here and the next run starts at 2.
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (byte) {
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += "\\u00";
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0F];
        break;
    }
  }
  // Copies what follows the last escape, or the whole text if nothing was escaped.
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

}  // namespace docket
