// The run record: the undos an early end takes, and the gate that orders it against the run.

#include "runner/run_record/run_record.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "os/interrupt.h"
#include "os/thread.h"

namespace docket {

struct tracked_undo {
  std::function<bool()> undo;
  after_a_stop when;
};

namespace {

/// How long a stop waits for the owners of what waits for them to release it.
constexpr std::chrono::seconds owner_time{5};
/// How long an undo that left its thing in place is tried again.
constexpr std::chrono::seconds retry_time{3};
/// How long the undos get in all; one that takes longer is left unfinished.
constexpr std::chrono::seconds undo_limit{10};

/// What the run made, and how far an early end has gone. A hold_off_early_end holds `acting`
/// shared and a release (release_with) holds `releasing` shared; the early end holds each alone
/// to close it for good, first the acts and, after the children, the releases.
struct run_record {
  std::shared_mutex acting;
  bool ending = false;
  std::shared_mutex releasing;
  bool undoing = false;
  std::mutex lock;
  std::condition_variable forgotten;  ///< an undo left the record
  /// Each is taken out by its own token only (forget_undo), so a token never names another's.
  std::list<tracked_undo> undos;
};

run_record& record() {
  static run_record value;
  return value;
}

void take_undos_now() {
  if (os::stop_was_requested()) {
    std::unique_lock guard(record().lock);
    record().forgotten.wait_for(guard, owner_time, [] {
      return std::none_of(record().undos.begin(), record().undos.end(), [](const auto& tracked) {
        return tracked.when == after_a_stop::wait_for_owner;
      });
    });
  }
  std::vector<std::function<bool()>> undos;
  {
    // Waits for a release under way: a home being kept is kept whole before the rest go.
    std::unique_lock closing(record().releasing);
    record().undoing = true;
    std::lock_guard guard(record().lock);
    for (tracked_undo& tracked : record().undos) undos.push_back(std::move(tracked.undo));
  }
  const auto deadline = std::chrono::steady_clock::now() + retry_time;
  for (const auto& undo : undos) {
    while (!undo() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

void forget_undo::operator()(tracked_undo* undo) const {
  std::lock_guard guard(record().lock);
  record().undos.remove_if([undo](const tracked_undo& tracked) { return &tracked == undo; });
  record().forgotten.notify_all();
}

void release_with(undo_token& token, const std::function<bool()>& release) {
  std::shared_lock releasing(record().releasing);
  if (!record().undoing && token && (release ? release() : token->undo())) token.reset();
  (void)token.release();
}

undo_token track_undo(std::function<bool()> undo, after_a_stop when) {
  std::lock_guard guard(record().lock);
  return undo_token(&record().undos.emplace_back(tracked_undo{std::move(undo), when}));
}

hold_off_early_end::hold_off_early_end()
    : held_(record().acting), granted_(!record().ending && !os::stop_was_requested()) {}

void close_publication() {
  std::unique_lock closing(record().acting);
  record().ending = true;
}

void take_undos() {
  // Shared with the thread that takes the undos, which may outlive the wait.
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  auto started = os::native_thread::start("cleanup", 0, [taken] {
    take_undos_now();
    taken->set_value();
  });
  if (!started) return take_undos_now();
  started->detach();
  (void)done.wait_for(undo_limit);
}

}  // namespace docket
