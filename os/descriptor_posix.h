#pragma once
// The POSIX files' shared ownership of a file descriptor, and the error of a call on a path.

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// The last error of a call, naming the path it was about.
inline error failure_at(std::string_view path) {
  error e = last_error();
  e.path = std::string(path);
  return e;
}

/// The first `most` bytes readable from `fd`, or all up to its end when that is shorter
/// (bounded_read_posix.cpp). An error names `path`, the file `fd` was opened on, if any.
result<std::string> read_descriptor_prefix(int fd, std::size_t most, std::string_view path = {});

/// A file descriptor, closed when the owner goes unless it was closed already.
struct descriptor {
  int fd = -1;
  explicit descriptor(int value) : fd(value) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  /// Closes now, reporting a failure of the close.
  bool close() {
    const int value = fd;
    fd = -1;
    return ::close(value) == 0;
  }
};

}  // namespace os
