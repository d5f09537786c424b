// Guarded programs: each one's deadline watch (os/deadline_watch.h) ends it at its deadline.

#include "testing/guarded_child.h"

#include <thread>
#include <utility>

#include "os/filesystem.h"
#include "testing/read_to_end.h"

namespace intake_testing {

// The time limit counts from just after the program has started. If the watch cannot be started,
// the program is ended and waited for before the error is returned, so none runs on without a
// deadline.
os::result<std::unique_ptr<guarded_child>> guarded_child::start(const os::child_spec& spec,
                                                                std::chrono::milliseconds limit) {
  auto started = os::child_process::start(spec);
  if (!started) return started.failure();
  auto guarded = std::make_unique<guarded_child>(std::move(*started), limit);
  if (auto watching = guarded->watch_.start(); !watching) {
    (void)guarded->end();
    return watching.failure();
  }
  return guarded;
}

// The watch is given the member child_, not the parameter, which has been moved from by then;
// child_ must therefore stay declared before watch_.
guarded_child::guarded_child(os::child_process child, std::chrono::milliseconds limit)
    : child_(std::move(child)), watch_(child_, std::chrono::steady_clock::now() + limit) {}

os::result<program_end> guarded_child::wait() {
  if (reaped_) return outcome_;
  // The watch ends the program at its deadline, so this wait ends too.
  auto ended = child_.wait();
  // Set even when the wait failed, so later calls return the stored outcome and the destructor
  // does not try again.
  reaped_ = true;
  const bool ended_by_guard = watch_.finish();
  if (ended) {
    outcome_ = program_end{*ended, ended_by_guard};
  } else {
    outcome_ = ended.failure();
  }
  return outcome_;
}

os::result<program_end> guarded_child::end() {
  // Once reaped, the process is gone and its id may belong to another, so nothing is ended then.
  if (!reaped_) child_.end_with_what_it_started();
  return wait();
}

guarded_child::~guarded_child() {
  if (!reaped_) (void)end();
  (void)watch_.finish();
}

std::uint32_t finished_program::exit_code() const {
  // Follows the shell's convention for signals: signal 9 gives 137.
  return status.signal != 0 ? 128u + static_cast<std::uint32_t>(status.signal) : status.code;
}

os::result<finished_program> run_program(const os::child_spec& spec, const run_settings& settings) {
  auto started = guarded_child::start(spec, settings.limit);
  if (!started) return started.failure();
  guarded_child& child = **started;
  finished_program run;
  // Closed before the reader thread exists, so that thread's is_open() check cannot race with it.
  if (settings.standard_output_closed) child.process().standard_output().close();
  std::thread out_reader([&] {
    if (child.process().standard_output().is_open()) {
      run.out = read_to_end(child.process().standard_output());
    }
  });
  // Both outputs are drained while the input is written; otherwise a full pipe could block the
  // program and this thread on each other.
  std::thread err_reader([&] { run.err = read_to_end(child.process().standard_error()); });
  if (settings.standard_input) {
    // A program that does not read its input may end before taking it all: no error here.
    (void)child.process().standard_input().write_all(settings.standard_input->data(),
                                                     settings.standard_input->size());
  }
  // Signals the end of input; a program that reads to the end would otherwise run until its
  // deadline and hold up the joins.
  child.process().standard_input().close();
  out_reader.join();
  err_reader.join();
  auto ended = child.wait();
  if (!ended) return ended.failure();
  run.status = ended->status;
  run.ended_by_guard = ended->ended_by_guard;
  return run;
}

bool wait_for_entries(const std::string& folder, std::size_t count,
                      std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        auto names = os::list_directory(folder);
        // A folder that cannot be listed yet counts as not ready, and extra entries do no harm.
        return names.ok() && names->size() >= count;
      },
      limit);
}

}  // namespace intake_testing
