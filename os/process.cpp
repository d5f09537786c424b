// Ownership of a pipe end, the same on every platform; reading, writing and closing are
// each platform's own.

#include "os/process.h"

namespace os {

pipe_end::pipe_end(pipe_end&& other) noexcept : native_(other.native_) { other.native_ = invalid; }

pipe_end& pipe_end::operator=(pipe_end&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = invalid;
  }
  return *this;
}

pipe_end::~pipe_end() { close(); }

}  // namespace os
