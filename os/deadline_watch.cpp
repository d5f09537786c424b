// The deadline watch, the same on every platform: ending a child is the child's own call.

#include "os/deadline_watch.h"

#include <utility>

namespace os {

deadline_watch::deadline_watch(child_process& child, std::chrono::steady_clock::time_point deadline,
                               before_ending_call before_ending)
    : child_(child), deadline_(deadline), before_ending_(std::move(before_ending)) {}

deadline_watch::~deadline_watch() { (void)finish(); }

status deadline_watch::start() {
  auto started = native_thread::start("deadline", 0, [this] { watch(); });
  if (!started) return started.failure();
  thread_ = std::move(*started);
  return success();
}

void deadline_watch::watch() {
  {
    std::unique_lock guard(lock_);
    if (changed_.wait_until(guard, deadline_, [this] { return over_; })) return;
  }
  // The callback runs unlocked, so that the owner may say the child is over meanwhile; the
  // child is ended all the same, since its deadline has passed.
  if (before_ending_) before_ending_(child_.id());
  std::lock_guard guard(lock_);
  ended_child_ = true;
  child_.end_with_what_it_started();
}

bool deadline_watch::finish() {
  {
    std::lock_guard guard(lock_);
    over_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard guard(lock_);
  return ended_child_;
}

}  // namespace os
