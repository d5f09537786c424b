// Ownership of an open file, the same on every platform; opening, writing and closing
// are each platform's own.

#include "os/file_writer.h"

#include <utility>

namespace os {

file_writer::file_writer(file_writer&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)) {}

file_writer& file_writer::operator=(file_writer&& other) noexcept {
  if (this != &other) {
    // As the destructor: a file its owner did not close itself has no one to tell of a failure.
    (void)close();
    handle_ = std::exchange(other.handle_, no_handle);
  }
  return *this;
}

// An owner that cares how the close went calls close() itself (a report file does, and says).
file_writer::~file_writer() { (void)close(); }

}  // namespace os
