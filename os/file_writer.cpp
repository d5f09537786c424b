// Ownership of an open file, the same on every platform; opening, writing and closing
// are each platform's own.

#include "os/file_writer.h"

#include <utility>

namespace os {

file_writer::file_writer(file_writer&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)) {}

file_writer& file_writer::operator=(file_writer&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, no_handle);
  }
  return *this;
}

file_writer::~file_writer() { close(); }

}  // namespace os
