// Threads that a case starts: they print into the case's capture and report their aborts.

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "runner/abort.h"
#include "runner/capture.h"

namespace docket {

struct case_thread::state {
  std::thread thread;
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
  try {
    s->thread = std::thread([shared, target = current_capture(), work = std::move(body)] {
      capture_scope capture(target);
      shared->ended_by_abort = ended_by_abort(work);
    });
  } catch (const std::system_error& failure) {
    error_text = failure.what();
    return nullptr;
  }
  return std::unique_ptr<case_thread>(new case_thread(std::move(s)));
}

case_thread::~case_thread() {
  if (state_ && state_->thread.joinable()) state_->thread.join();
}

bool case_thread::join() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->ended_by_abort;
}

}  // namespace docket
