#pragma once
// Native threads with a stack reservation, naming the calling thread, thread identifiers and
// the processor count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// The operating system's numeric identifier of the calling thread
/// (gettid() on Linux, GetCurrentThreadId() on Windows).
std::uint64_t current_thread_id();

/// The number of processors the operating system reports; may be 0.
unsigned processor_count();

/// Gives the calling thread a name where the system keeps one (cut to the kernel's limit on
/// Linux). Called by the thread itself, so nothing goes through /proc.
void name_current_thread(std::string_view name);

/// The work a thread runs, kept by its owner for the thread's whole life: starting a thread on
/// a task allocates nothing of its own.
class thread_task {
 public:
  virtual void run() = 0;

 protected:
  thread_task() = default;
  thread_task(const thread_task&) = default;
  thread_task& operator=(const thread_task&) = default;
  virtual ~thread_task() = default;
};

/// A thread started with an explicit stack reservation. Joined or detached
/// explicitly; destroying a joinable thread detaches it.
class native_thread {
 public:
  /// Starts `task.run()` on a new thread; `task` must outlive the thread. A refusal that may
  /// succeed later has kind would_block. A stack size of 0 leaves the reservation to the
  /// system's default.
  static result<native_thread> start(std::size_t stack_size, thread_task& task);
  /// Starts `body` on a new thread that first names itself `name` (unless empty).
  static result<native_thread> start(const std::string& name, std::size_t stack_size,
                                     std::function<void()> body);

  native_thread() = default;
  native_thread(native_thread&& other) noexcept;
  native_thread& operator=(native_thread&& other) noexcept;
  native_thread(const native_thread&) = delete;
  native_thread& operator=(const native_thread&) = delete;
  ~native_thread();

  bool joinable() const { return handle_ != 0; }
  void join();
  void detach();

 private:
  std::uintptr_t handle_ = 0;  ///< pthread_t on POSIX, the thread HANDLE on Windows
};

}  // namespace os
