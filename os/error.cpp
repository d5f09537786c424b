// Names and debug forms of operating-system failures.

#include "os/error.h"

#include "os/debug_quote.h"

namespace os {

// Turns an error into text: error_text gives the short form for a reader, debug_form shows the
// fields by name. Both use kind_name, error_text only when the message is empty. The switch has no
// default, so a compiler can warn of an enumerator left out.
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

std::string error_text(const error& e) {
  std::string text = e.message.empty() ? std::string(kind_name(e.kind)) : e.message;
  const std::string code_note = "(os error " + std::to_string(e.code) + ")";
  // The search covers the closing bracket too, so `(os error 2)` is not mistaken for part of `(os
  // error 28)`.
  if (text.find(code_note) == std::string::npos) text += " " + code_note;
  return text;
}

std::string debug_form(const error& e) {
  std::string form = "os_error { code: " + std::to_string(e.code) + ", kind: " + kind_name(e.kind) +
                     ", message: " + debug_quote(e.message);
  if (!e.path.empty()) form += ", path: " + debug_quote(e.path);
  form += " }";
  return form;
}

}  // namespace os
