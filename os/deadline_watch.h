#pragma once
// The one deadline of a child: a watch that ends the child with everything it started when
// its deadline comes, unless its owner has said first that the child is over.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "os/error.h"
#include "os/process.h"
#include "os/thread.h"

namespace os {

/// Watches one child from start() until finish() or its deadline. At the deadline it runs
/// `before_ending` (when given) with the child's process id, while the child still runs, and
/// then ends the child with everything it started (child_process::end_with_what_it_started).
/// Only the deadline runs `before_ending`: a child ended for any other reason (a stop request
/// ends every child at once) is not handed to it. The child must outlive the watch.
class deadline_watch {
 public:
  using before_ending_call = std::function<void(std::uint64_t process_id)>;

  deadline_watch(child_process& child, std::chrono::steady_clock::time_point deadline,
                 before_ending_call before_ending = {});
  deadline_watch(const deadline_watch&) = delete;
  deadline_watch& operator=(const deadline_watch&) = delete;
  /// Finishes the watch when its owner has not.
  ~deadline_watch();

  /// Starts watching, on a thread of the watch's own.
  status start();
  /// The child is over (it has ended, or its owner ends it): the watch stops and its thread is
  /// joined. Returns whether the deadline came first and the watch ended the child.
  bool finish();

 private:
  void watch();

  child_process& child_;
  std::chrono::steady_clock::time_point deadline_;
  before_ending_call before_ending_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool over_ = false;
  bool ended_child_ = false;
  native_thread thread_;
};

}  // namespace os
