// Per-thread capture targets and the suite's printing facility.

#include "runner/capture.h"

#include <utility>

#include "os/standard_streams.h"
#include "runner/standard_stream_lock.h"

namespace docket {

namespace {

// The target is owned by the capture_scope that installed it. A plain pointer: a thread-local
// object with a destructor would be destroyed after the thread's storage is released by the
// Windows toolchain's emulated thread-local storage (see thread_name in abort.cpp).
thread_local const std::shared_ptr<capture_buffer>* capture_target = nullptr;

}  // namespace

void capture_buffer::append(std::string_view bytes) {
  std::lock_guard guard(lock_);
  bytes_.append(bytes);
}

std::string capture_buffer::copy() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::string capture_buffer::take() {
  std::lock_guard guard(lock_);
  return std::exchange(bytes_, std::string());
}

capture_scope::capture_scope(std::shared_ptr<capture_buffer> buffer)
    : target_(std::move(buffer)),
      previous_(std::exchange(capture_target, target_ ? &target_ : nullptr)) {}

capture_scope::~capture_scope() { capture_target = previous_; }

std::shared_ptr<capture_buffer> current_capture() {
  return capture_target != nullptr ? *capture_target : nullptr;
}

std::mutex& standard_streams_lock() {
  static std::mutex lock;
  return lock;
}

void stop_capturing_on_this_thread() { capture_target = nullptr; }

void print_out(std::string_view text) {
  if (capture_target) {
    (*capture_target)->append(text);
    return;
  }
  std::lock_guard guard(standard_streams_lock());
  // A failed write (a closed pipe, say) loses the text; printing has no one to tell.
  (void)os::write_standard_output(text);
}

void print_err(std::string_view text) {
  if (capture_target) {
    (*capture_target)->append(text);
    return;
  }
  std::lock_guard guard(standard_streams_lock());
  (void)os::write_standard_error(text);
}

}  // namespace docket
