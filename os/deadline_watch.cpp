// The deadline watch, the same on every platform: ending a child is the child's own call.

#include "os/deadline_watch.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace os {

namespace {

/// The watches a stop calls on before it ends every child: one list, since a stop request is
/// the whole process's. Its lock is held for the whole of a stop's calls.
struct stop_listeners {
  std::mutex lock;
  std::vector<deadline_watch*> watches;
};

stop_listeners& listeners() {
  static stop_listeners value;
  return value;
}

}  // namespace

deadline_watch::deadline_watch(child_process& child, std::chrono::steady_clock::time_point deadline,
                               before_ending_call before_ending, before_stop_call before_stop)
    : child_(child),
      deadline_(deadline),
      before_ending_(std::move(before_ending)),
      before_stop_(std::move(before_stop)) {
  if (!before_stop_) return;
  std::lock_guard guard(listeners().lock);
  listeners().watches.push_back(this);
  listed_ = true;
}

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
    deadline_came_ = true;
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
  if (listed_) {
    std::lock_guard guard(listeners().lock);
    auto& watches = listeners().watches;
    watches.erase(std::find(watches.begin(), watches.end(), this));
    listed_ = false;
  }
  std::lock_guard guard(lock_);
  return ended_child_;
}

void record_watched_children_before_stop(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  std::lock_guard guard(listeners().lock);
  for (deadline_watch* watch : listeners().watches) {
    {
      // A child whose deadline came is being recorded and ended by its own watch.
      std::lock_guard watched(watch->lock_);
      if (watch->deadline_came_) continue;
    }
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) continue;
    watch->before_stop_(watch->child_.id(), left);
  }
}

}  // namespace os
