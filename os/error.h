#pragma once
// Failures reported by the operating-system layer.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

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
/// with `, path: "..."` (debug quoting) before the closing brace when a path is known.
std::string debug_form(const error& e);

/// Text in double quotes with backslashes, quotes and control characters escaped,
/// as debug forms show paths and messages.
std::string debug_quote(std::string_view text);

/// The error for the calling thread's last failure (errno or GetLastError()).
error last_error();

/// The error for a given raw code.
error error_from_code(int code);

/// A value or the failure that prevented it.
template <class T>
class result {
 public:
  result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  result(error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, error> state_;
};

/// Success, or the failure of an operation that yields nothing.
using status = result<std::monostate>;

inline status success() { return status(std::monostate{}); }

}  // namespace os
