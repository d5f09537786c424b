#pragma once
// The Windows files' shared ownership of a kernel handle, and the error of a call on a path.

#include <windows.h>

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

/// The first `most` bytes readable from `handle`, or all up to its end when that is shorter; a
/// pipe whose writer has gone counts as the end (bounded_read_win32.cpp). An error names
/// `path`, the file the handle was opened on, if any.
result<std::string> read_handle_prefix(HANDLE handle, std::size_t most, std::string_view path = {});

/// A kernel handle, closed when the owner goes unless it was closed already.
struct file_handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit file_handle(HANDLE value) : handle(value) {}
  file_handle(file_handle&& other) noexcept : handle(other.handle) {
    other.handle = INVALID_HANDLE_VALUE;
  }
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  /// Closes now, reporting a failure of the close.
  bool close() {
    const HANDLE value = handle;
    handle = INVALID_HANDLE_VALUE;
    return CloseHandle(value) != 0;
  }
};

}  // namespace os
