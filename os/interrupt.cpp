// Which came first, a stop request or the process's decision to end on its own: the same on every
// platform; taking the requests is each platform's own.

#include "os/interrupt.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "os/stop_decision.h"

namespace os {

namespace {

/// Set once a stop request has arrived, before its work starts.
std::atomic<bool> stopping{false};

/// Which came first: a stop request, or the process's decision to end on its own.
struct ending_decision {
  std::mutex lock;
  bool ending_on_its_own = false;
};

ending_decision& decision() {
  static ending_decision shared;
  return shared;
}

}  // namespace

bool begin_stop() {
  std::lock_guard guard(decision().lock);
  if (decision().ending_on_its_own) return false;
  stopping.store(true);
  return true;
}

void yield_to_stop_request() {
  while (stopping.load()) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool stop_was_requested() { return stopping.load(); }

bool refuse_later_stop_requests() {
  std::lock_guard guard(decision().lock);
  if (stopping.load()) return false;
  decision().ending_on_its_own = true;
  return true;
}

}  // namespace os
