// Names and debug forms of operating-system failures.

#include "os/error.h"

#include <string_view>

namespace os {

std::string debug_quote(std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\0':
        quoted += "\\0";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          quoted += "\\u{";
          if (byte >= 0x10) quoted += hex_digits[byte >> 4];
          quoted += hex_digits[byte & 0xf];
          quoted += '}';
        } else {
          quoted += c;
        }
      }
    }
  }
  quoted += '"';
  return quoted;
}

const char* kind_name(error_kind kind) {
  switch (kind) {
    case error_kind::not_found:
      return "not_found";
    case error_kind::already_exists:
      return "already_exists";
    case error_kind::permission_denied:
      return "permission_denied";
    case error_kind::would_block:
      return "would_block";
    case error_kind::broken_pipe:
      return "broken_pipe";
    case error_kind::invalid_input:
      return "invalid_input";
    case error_kind::interrupted:
      return "interrupted";
    case error_kind::other:
      return "other";
  }
  return "other";
}

std::string debug_form(const error& e) {
  std::string form = "os_error { code: " + std::to_string(e.code) + ", kind: " + kind_name(e.kind) +
                     ", message: " + debug_quote(e.message);
  if (!e.path.empty()) form += ", path: " + debug_quote(e.path);
  form += " }";
  return form;
}

}  // namespace os
