// Operating-system failures from errno values.

#include <cerrno>
#include <cstring>

#include "os/error.h"

namespace os {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI flavour (fills the buffer).
[[maybe_unused]] const char* system_text(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* system_text(int returned, const char* buffer) {
  return returned == 0 ? buffer : "Unknown error";
}

error_kind kind_of(int code) {
  switch (code) {
    case ENOENT:
      return error_kind::not_found;
    case EEXIST:
      return error_kind::already_exists;
    case EACCES:
    case EPERM:
      return error_kind::permission_denied;
    case EAGAIN:
      return error_kind::would_block;
    case EPIPE:
      return error_kind::broken_pipe;
    case EINVAL:
      return error_kind::invalid_input;
    case EINTR:
      return error_kind::interrupted;
    default:
      return error_kind::other;
  }
}

}  // namespace

error error_from_code(int code) {
  char buffer[256] = {};
  error e;
  e.code = code;
  e.kind = kind_of(code);
  e.message = system_text(strerror_r(code, buffer, sizeof buffer), buffer);
  return e;
}

error last_error() { return error_from_code(errno); }

}  // namespace os
