#pragma once
// Failures reported by the operating-system layer.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "os/result.h"

namespace os {

/// Portable classification of an operating-system failure.
enum class error_kind {
  not_found,
  already_exists,
  permission_denied,
  would_block,
  broken_pipe,
  invalid_input,
  interrupted,
  other,
};

/// One operating-system failure: the raw code (errno or GetLastError()),
/// its kind and the system's own text for it.
struct error {
  int code = 0;
  error_kind kind = error_kind::other;
  std::string message;
  std::string path;  ///< the path the failed call was about, when there was one
};

/// Lower-case name of a kind, as debug forms show it ("not_found").
const char* kind_name(error_kind kind);

/// The debug form used in failure messages:
/// os_error { code: 2, kind: not_found, message: "No such file or directory" }
/// with `, path: "..."` (os::debug_quote) before the closing brace when a path is known.
std::string debug_form(const error& e);

/// The failure as a person reads it: the system's text (the kind's name when there is none)
/// and the raw code, "No space left on device (os error 28)". Some system texts carry the code
/// already; it is not said twice.
std::string error_text(const error& e);

/// The error for the calling thread's last failure (errno or GetLastError()).
error last_error();

/// The error for a given raw code.
error error_from_code(int code);

/// A value or the operating-system failure that prevented it.
template <class T>
using result = basic_result<T, error>;

/// Success, or the operating-system failure of an operation that yields nothing.
using status = status_of<error>;

}  // namespace os
