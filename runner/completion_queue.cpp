/*
 * Passes deliveries on in arrival order under one mutex: deliver appends and wakes the reader, and
 * next takes from the front.
 */
#include "runner/completion_queue.h"

#include <utility>

namespace docket {

void completion_queue::deliver(delivery finished) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    queued_.push_back(std::move(finished));
  }
  arrived_.notify_one();
}

std::optional<delivery> completion_queue::next(std::optional<run_clock::time_point> deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  // The queue is checked before the deadline, so a delivery already waiting is returned even when
  // the deadline has passed.
  while (queued_.empty()) {
    if (!deadline) {
      arrived_.wait(guard);
    } else {
      if (clock_.now() >= *deadline) return std::nullopt;
      clock_.wait_until(arrived_, guard, *deadline);
    }
  }
  delivery finished = std::move(queued_.front());
  queued_.pop_front();
  return finished;
}

void completion_queue::close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  queued_.clear();
}

}  // namespace docket
