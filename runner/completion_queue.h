#pragma once
// How finished cases reach the main thread: any thread delivers, only the main thread takes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "runner/records/outcome.h"
#include "runner/run_clock.h"

namespace docket {

/// One finished case and the ticket the scheduler gave it when it started the case.
struct delivery {
  std::size_t ticket = 0;
  completed_case result;
};

/// A many-writer, one-reader queue of deliveries. Held through shared_ptr by the scheduler
/// and every worker, so a worker that outlives the run (fail-fast) still delivers safely;
/// after close() its delivery is dropped.
class completion_queue {
 public:
  explicit completion_queue(const run_clock& clock) : clock_(clock) {}

  void deliver(delivery finished);
  /// The next delivery, waiting for one; with a deadline, empty once the deadline has come
  /// with nothing delivered.
  std::optional<delivery> next(std::optional<run_clock::time_point> deadline);
  /// Drops everything queued and every later delivery.
  void close();

 private:
  const run_clock& clock_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<delivery> queued_;
  bool closed_ = false;
};

}  // namespace docket
