#pragma once
// A file opened for writing from its start, written through with no buffer of its own.

#include <cstdint>
#include <string_view>

#include "os/error.h"

namespace os {

/// An open, writable file. Closed when destroyed; every write_all hands the bytes to the
/// system before it returns.
class file_writer {
 public:
  /// Creates the file, or truncates it when it exists. Errors carry the path.
  static result<file_writer> create(std::string_view path);
  /// As create, but never waits for a reader: a FIFO that no one reads fails (POSIX: ENXIO)
  /// rather than blocking, and so does a later write it cannot take at once.
  static result<file_writer> create_without_waiting(std::string_view path);
  /// Creates a new file; fails with already_exists when anything is at `path` (a link
  /// included, which is not followed). Errors carry the path.
  static result<file_writer> create_new(std::string_view path);

  file_writer(file_writer&& other) noexcept;
  file_writer& operator=(file_writer&& other) noexcept;
  file_writer(const file_writer&) = delete;
  file_writer& operator=(const file_writer&) = delete;
  ~file_writer();

  /// Writes all of `bytes`, retrying partial writes.
  status write_all(std::string_view bytes);
  /// Closes the file now and reports a failure of the close; later calls do nothing.
  status close();

 private:
  explicit file_writer(std::intptr_t handle) : handle_(handle) {}
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;  ///< file descriptor or HANDLE
};

}  // namespace os
