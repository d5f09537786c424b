// Guarded programs: a watch thread per program ends it at its deadline, under the same lock
// that reaping takes, so the end never reaches a process identifier given to another program.

#include "testing/guarded_child.h"

#include <utility>

#include "os/filesystem.h"
#include "testing/read_to_end.h"

namespace intake_testing {

os::result<std::unique_ptr<guarded_child>> guarded_child::start(const os::child_spec& spec,
                                                                std::chrono::milliseconds limit) {
  auto started = os::child_process::start(spec);
  if (!started) return started.failure();
  return std::make_unique<guarded_child>(std::move(*started), limit);
}

guarded_child::guarded_child(os::child_process child, std::chrono::milliseconds limit)
    : child_(std::move(child)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  watch_ = std::thread([this, deadline] { watch(deadline); });
}

void guarded_child::watch(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (changed_.wait_until(lock, deadline, [this] { return reaped_; })) return;
  child_.terminate();
  ended_by_guard_ = true;
}

bool guarded_child::reaped_now(os::result<program_end>& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto ended = child_.try_wait();
  if (!ended) {
    outcome = ended.failure();
    return true;
  }
  if (!ended->has_value()) return false;
  reaped_ = true;
  changed_.notify_all();
  outcome = program_end{**ended, ended_by_guard_};
  return true;
}

os::result<program_end> guarded_child::wait() {
  os::result<program_end> outcome = program_end{};
  // The watch ends the program at its deadline, so this loop ends too.
  while (!reaped_now(outcome)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return outcome;
}

os::result<program_end> guarded_child::end() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reaped_) child_.terminate();
  }
  return wait();
}

guarded_child::~guarded_child() {
  bool reaped = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reaped = reaped_;
  }
  if (!reaped) {
    auto ended = end();
    // A program that cannot be waited for is let go of: its watch must still be stopped.
    if (!ended) {
      std::lock_guard<std::mutex> lock(mutex_);
      reaped_ = true;
      changed_.notify_all();
    }
  }
  watch_.join();
}

std::uint32_t finished_program::exit_code() const {
  return status.signal != 0 ? 128u + static_cast<std::uint32_t>(status.signal) : status.code;
}

os::result<finished_program> run_program(const os::child_spec& spec, const run_settings& settings) {
  auto started = guarded_child::start(spec, settings.limit);
  if (!started) return started.failure();
  guarded_child& child = **started;
  finished_program run;
  if (settings.standard_output_closed) child.process().standard_output().close();
  std::thread out_reader([&] {
    if (child.process().standard_output().is_open()) {
      run.out = read_to_end(child.process().standard_output());
    }
  });
  std::thread err_reader([&] { run.err = read_to_end(child.process().standard_error()); });
  if (settings.standard_input) {
    // A program that does not read its input may end before taking it all: no error here.
    (void)child.process().standard_input().write_all(settings.standard_input->data(),
                                                     settings.standard_input->size());
  }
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto names = os::list_directory(folder);
    if (names.ok() && names->size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace intake_testing
