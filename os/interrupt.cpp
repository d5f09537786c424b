// Which came first, a stop request or the process's decision to end on its own: the same on every
// platform; taking the requests is each platform's own.

#include "os/interrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/stop_decision.h"

namespace os {

namespace {

/// Set once a stop request has arrived, before its work starts.
std::atomic<bool> stopping{false};
/// The request's name, set before `stopping`.
std::atomic<const char*> stop_name{""};

/// Whether the process has reached yield_to_stop_request after a stop request.
struct yield_point {
  std::mutex lock;
  std::condition_variable reached;
  bool yielded = false;
};

yield_point& process_yield() {
  static yield_point shared;
  return shared;
}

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

bool begin_stop(const char* name) {
  std::lock_guard guard(decision().lock);
  if (decision().ending_on_its_own) return false;
  stop_name.store(name);
  stopping.store(true);
  return true;
}

void yield_to_stop_request() {
  if (!stopping.load()) return;
  {
    std::lock_guard guard(process_yield().lock);
    process_yield().yielded = true;
  }
  process_yield().reached.notify_all();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool stop_was_requested() { return stopping.load(); }

std::string_view stop_request_name() { return stop_name.load(); }

bool wait_for_the_process_to_yield(std::chrono::milliseconds limit) {
  std::unique_lock guard(process_yield().lock);
  return process_yield().reached.wait_for(guard, limit, [] { return process_yield().yielded; });
}

bool refuse_later_stop_requests() {
  std::lock_guard guard(decision().lock);
  if (stopping.load()) return false;
  decision().ending_on_its_own = true;
  return true;
}

}  // namespace os
