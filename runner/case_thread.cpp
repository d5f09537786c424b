#include "runner/case_thread.h"

#include <utility>

#include "runner/abort.h"

namespace docket {

// Made with the same native call as the worker threads: on Windows, mixing threads from the
// C runtime's thread library with native ones can deadlock at thread start and exit.

case_helper::~case_helper() { (void)join(); }

os::status case_helper::start(std::size_t stack_size) {
  capture_ = current_capture();
  auto started = os::native_thread::start(stack_size, *this);
  if (!started) {
    capture_.reset();
    return started.failure();
  }
  thread_ = std::move(*started);
  return os::success();
}

void case_helper::run() {
  os::name_current_thread("<unnamed>");
  capture_scope capture(std::move(capture_));
  // Any exception ends the job by an abort.
  try {
    work_(context_);
    return;
  } catch (...) {
    (void)abort_from_current_exception("a thread ended by an exception of unknown type");
  }
  ended_by_abort_ = true;
  if (on_abort_ != nullptr) on_abort_(context_);
}

bool case_helper::join() {
  if (thread_.joinable()) thread_.join();
  return ended_by_abort_;
}

os::result<std::unique_ptr<case_thread>> case_thread::start(std::function<void()> body) {
  // Made on the heap, where the helper's context stays put.
  std::unique_ptr<case_thread> thread(new case_thread(std::move(body)));
  // Any body may run here, so it gets the system's default stack.
  if (os::status started = thread->helper_.start(0); !started) return std::move(started.failure());
  return thread;
}

}  // namespace docket
