// Ownership of a native thread, the same on every platform; starting, joining and
// detaching are each platform's own.

#include "os/thread.h"

#include <utility>

namespace os {

native_thread::native_thread(native_thread&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

native_thread& native_thread::operator=(native_thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) detach();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

native_thread::~native_thread() {
  if (joinable()) detach();
}

}  // namespace os
