#pragma once
// Threads that a case starts: they print into the case's capture and report their aborts.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "os/error.h"
#include "os/thread.h"
#include "runner/capture.h"

namespace docket {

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
  /// Starts the thread; the system's reason when it refuses.
  static os::result<std::unique_ptr<case_thread>> start(std::function<void()> body);
  /// Waits for the thread; true when its body ended by an abort.
  bool join() { return helper_.join(); }

 private:
  explicit case_thread(std::function<void()> body) : body_(std::move(body)) {}
  std::function<void()> body_;
  case_helper helper_{[](void* self) { static_cast<case_thread*>(self)->body_(); }, this};
};

}  // namespace docket
