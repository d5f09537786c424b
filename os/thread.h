#pragma once
// Native threads with a name and a stack reservation, thread identifiers and the processor count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/error.h"

namespace os {

/// The operating system's numeric identifier of the calling thread
/// (gettid() on Linux, GetCurrentThreadId() on Windows).
std::uint64_t current_thread_id();

/// The number of processors the operating system reports; may be 0.
unsigned processor_count();

/// A thread started with an explicit stack reservation. Joined or detached
/// explicitly; destroying a joinable thread detaches it.
class native_thread {
 public:
  /// Starts `body` on a new thread. A refusal that may succeed later has kind would_block.
  /// A stack size of 0 leaves the reservation to the system's default.
  static result<native_thread> start(const std::string& name, std::size_t stack_size,
                                     std::function<void()> body);

  native_thread(native_thread&& other) noexcept;
  native_thread& operator=(native_thread&& other) noexcept;
  native_thread(const native_thread&) = delete;
  native_thread& operator=(const native_thread&) = delete;
  ~native_thread();

  bool joinable() const { return handle_ != nullptr; }
  void join();
  void detach();

 private:
  native_thread() = default;
  struct state;
  state* handle_ = nullptr;
};

}  // namespace os
