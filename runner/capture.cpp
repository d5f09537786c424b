#include "runner/capture.h"

#include <iostream>
#include <streambuf>
#include <utility>

#include "os/standard_streams.h"

namespace docket {

namespace {

// The target is owned by the capture_scope that installed it. A plain pointer: a thread-local
// object with a destructor would be destroyed after the thread's storage is released by the
// Windows toolchain's emulated thread-local storage (see thread_name in abort.cpp).
thread_local const std::shared_ptr<capture_buffer>* capture_target = nullptr;

/// Prints to the calling thread's capture target, or else to standard output or standard error.
void print(std::string_view text, bool to_error) {
  if (capture_target) {
    (*capture_target)->append(text);
    return;
  }
  std::lock_guard guard(standard_streams_lock());
  // A failed write (a closed pipe, say) loses the text; printing has no one to tell.
  (void)(to_error ? os::write_standard_error(text) : os::write_standard_output(text));
}

/// An unbuffered stream buffer that prints every piece it receives.
/// It keeps no state of its own, so any number of threads may write through it at once.
class printing_streambuf : public std::streambuf {
 public:
  explicit printing_streambuf(bool to_error) : to_error_(to_error) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char character = traits_type::to_char_type(c);
    print(std::string_view(&character, 1), to_error_);
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) print(std::string_view(text, static_cast<std::size_t>(count)), to_error_);
    return count;
  }

 private:
  bool to_error_;
};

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

void print_out(std::string_view text) { print(text, false); }

void print_err(std::string_view text) { print(text, true); }

void route_standard_streams() {
  static std::once_flag routed;
  std::call_once(routed, [] {
    // Never destroyed: the standard streams may be flushed after static destruction.
    auto* output = new printing_streambuf(false);
    auto* error = new printing_streambuf(true);
    std::cout.flush();
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
    std::clog.rdbuf(error);
  });
}

}  // namespace docket
