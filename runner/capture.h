#pragma once
// The suite's printing facility and per-case output capture.
// While a case runs with capture on, everything its thread prints (and every thread it starts
// through case_thread, runner/case_thread.h) goes to the case's own buffer instead of the
// process's streams. Text written to std::cout, std::cerr and std::clog is routed the same way.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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

/// Taken around every write to the process's standard output or standard error, so that
/// an abort that cannot unwind can keep both streams to itself until the process ends.
std::mutex& standard_streams_lock();

/// Clears the calling thread's capture target without restoring an earlier one: for an abort
/// that ends the process.
void stop_capturing_on_this_thread();

}  // namespace docket
