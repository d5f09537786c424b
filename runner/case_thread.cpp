// Threads that a case starts: they print into the case's capture and report their aborts.

#include <exception>
#include <optional>
#include <utility>

#include "os/thread.h"
#include "runner/abort.h"
#include "runner/capture.h"

namespace docket {

// Made with the same native call as the worker threads: on Windows, mixing threads from the
// C runtime's thread library with native ones was seen to deadlock at thread start and exit.
struct case_thread::state {
  std::optional<os::native_thread> thread;
  bool ended_by_abort = false;  ///< written by the thread, read after join()
};

namespace {

/// Runs a body and tells whether it ended by an abort. An abort_signal has had its report
/// written already; any other exception is an abort whose report is written here.
bool ended_by_abort(const std::function<void()>& body) {
  try {
    body();
    return false;
  } catch (const abort_signal&) {
    return true;
  } catch (const std::exception& failure) {
    write_abort_report(failure.what());
    return true;
  } catch (...) {
    write_abort_report("a thread ended by an exception of unknown type");
    return true;
  }
}

}  // namespace

case_thread::case_thread(std::unique_ptr<state> s) : state_(std::move(s)) {}

std::unique_ptr<case_thread> case_thread::start(std::function<void()> body,
                                                std::string& error_text) {
  auto s = std::make_unique<state>();
  state* shared = s.get();
  auto started = os::native_thread::start(
      "<unnamed>", 0, [shared, target = current_capture(), work = std::move(body)] {
        capture_scope capture(target);
        shared->ended_by_abort = ended_by_abort(work);
      });
  if (!started) {
    error_text = started.failure().message;
    return nullptr;
  }
  s->thread.emplace(std::move(*started));
  return std::unique_ptr<case_thread>(new case_thread(std::move(s)));
}

case_thread::~case_thread() {
  if (state_ && state_->thread && state_->thread->joinable()) state_->thread->join();
}

bool case_thread::join() {
  if (state_->thread->joinable()) state_->thread->join();
  return state_->ended_by_abort;
}

}  // namespace docket
