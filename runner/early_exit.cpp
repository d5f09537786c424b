// The cleanup before an early end of the process.

#include "runner/early_exit.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "os/children.h"
#include "os/interrupt.h"
#include "os/thread.h"

namespace docket {

namespace {

/// How long children get to be gone once they have been ended.
constexpr std::chrono::milliseconds children_grace{2000};
/// How long the cleanup steps get in all; a removal that takes longer is left unfinished.
constexpr std::chrono::seconds steps_limit{10};
/// How long a stopped run gets to report the cases the stop cut short.
constexpr std::chrono::seconds last_words_limit{5};

/// The registered steps.
struct step_list {
  std::mutex lock;
  std::vector<std::function<void()>> steps;
};

step_list& registered() {
  static step_list list;
  return list;
}

/// Whether the run's outcome may still be put in place; closed by an early end.
struct publication_gate {
  std::mutex lock;
  bool closed = false;
};

publication_gate& publication() {
  static publication_gate gate;
  return gate;
}

void close_publication() {
  std::lock_guard guard(publication().lock);
  publication().closed = true;
}

/// Shared between the caller and the thread that takes the steps, which may outlive the wait.
struct step_progress {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
};

void take_steps(const std::vector<std::function<void()>>& steps) {
  for (const auto& step : steps) step();
}

}  // namespace

void add_early_exit_step(std::function<void()> step) {
  std::lock_guard guard(registered().lock);
  registered().steps.push_back(std::move(step));
}

void leave_nothing_behind() {
  static std::once_flag once;
  std::call_once(once, [] {
    // First, before any tool is ended and its case fails for it: a run that ends early
    // publishes nothing more.
    close_publication();
    os::end_all_children(children_grace);
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard guard(registered().lock);
      steps = registered().steps;
    }
    auto progress = std::make_shared<step_progress>();
    auto started = os::native_thread::start("cleanup", 0, [progress, steps] {
      take_steps(steps);
      std::lock_guard guard(progress->lock);
      progress->done = true;
      progress->changed.notify_all();
    });
    if (!started) {
      take_steps(steps);
      return;
    }
    started->detach();
    std::unique_lock waiting(progress->lock);
    progress->changed.wait_for(waiting, steps_limit, [&] { return progress->done; });
  });
}

void stop_the_run() {
  leave_nothing_behind();
  (void)os::wait_for_the_process_to_yield(last_words_limit);
}

bool publish_unless_ending(const std::function<void()>& publish) {
  std::lock_guard guard(publication().lock);
  if (publication().closed) return false;
  publish();
  return true;
}

void end_run_normally() {
  if (!os::refuse_later_stop_requests()) os::yield_to_stop_request();
}

}  // namespace docket
