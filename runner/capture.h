#pragma once
// The suite's printing facility and per-case output capture.
// While a case runs with capture on, everything its thread prints (and every thread it
// starts through case_thread) goes to the case's own buffer instead of the process's
// streams. Text written to std::cout, std::cerr and std::clog is routed the same way.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "os/error.h"
#include "os/thread.h"

namespace docket {

/// One case's captured bytes, shared under a lock by the threads of that case.
class capture_buffer {
 public:
  void append(std::string_view bytes);
  std::string copy() const;
  /// Hands over the bytes captured so far and leaves the buffer empty.
  std::string take();

 private:
  mutable std::mutex lock_;
  std::string bytes_;
};

/// Installs a buffer as the calling thread's capture target for the scope's lifetime
/// (a null buffer means no capture) and restores the previous target afterwards.
class capture_scope {
 public:
  explicit capture_scope(std::shared_ptr<capture_buffer> buffer);
  ~capture_scope();
  capture_scope(const capture_scope&) = delete;
  capture_scope& operator=(const capture_scope&) = delete;

 private:
  std::shared_ptr<capture_buffer> target_;
  const std::shared_ptr<capture_buffer>* previous_;
};

/// The calling thread's capture target, or null when it does not capture.
std::shared_ptr<capture_buffer> current_capture();

/// Prints through the suite's printing facility: to the capture target when there is one,
/// otherwise straight to the process's standard output / standard error.
void print_out(std::string_view text);
void print_err(std::string_view text);

/// Routes std::cout, std::cerr and std::clog through the printing facility for the rest of
/// the process. Called once by runner_main before any case runs.
void route_standard_streams();

/// A short job that a case runs beside itself, such as feeding or draining a pipe. Its thread
/// has a small stack, starts without allocating, inherits the case's capture target and is
/// unnamed in abort reports. The job must not need deep recursion. The helper stays where its
/// owner put it, and is joined at the latest when it goes.
class case_helper final : private os::thread_task {
 public:
  using job = void (*)(void* context);
  /// `on_abort`, when given, runs on the helper's thread right after `work` ended by an abort
  /// (whose report is written by then), before join() returns.
  case_helper(job work, void* context, job on_abort = nullptr)
      : work_(work), on_abort_(on_abort), context_(context) {}
  ~case_helper() override;
  case_helper(const case_helper&) = delete;
  case_helper& operator=(const case_helper&) = delete;

  /// The stack a helper's job gets unless it asks for another: a loop over a pipe, an abort
  /// report and the unwinding of an abort fit well inside.
  static constexpr std::size_t small_stack = 64 * 1024;

  /// Starts the thread (a stack size of 0: the system's default); the system's reason when it
  /// refuses.
  os::status start(std::size_t stack_size = small_stack);
  /// Waits for the thread if it was started; true when its work ended by an abort.
  bool join();

 private:
  void run() override;
  job work_;
  job on_abort_;
  void* context_;
  std::shared_ptr<capture_buffer> capture_;
  os::native_thread thread_;
  bool ended_by_abort_ = false;  ///< written by the thread, read after join()
};

/// A thread started by a case, running any body. It inherits the case's capture target and is
/// unnamed in abort reports; join() tells whether its body ended by an abort.
class case_thread {
 public:
  /// Starts the thread; on failure returns null and sets `error_text` to the system's reason.
  static std::unique_ptr<case_thread> start(std::function<void()> body, std::string& error_text);
  ~case_thread();
  /// Waits for the thread; true when its body ended by an abort.
  bool join();

 private:
  struct state;
  std::unique_ptr<state> state_;
  explicit case_thread(std::unique_ptr<state> s);
};

}  // namespace docket
