#pragma once
// The one deadline of a child: a watch that ends the child with everything it started when
// its deadline comes, unless its owner has said first that the child is over; and what a stop
// request has each watched child's owner record before the stop ends every child.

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
/// Only the deadline runs `before_ending`: a child ended for any other reason is not handed to
/// it. A stop request ends every child at once, but first runs `before_stop` of every watch
/// (record_watched_children_before_stop), from the watch's making until finish(), whether or
/// not the watch was started. The child must outlive the watch.
class deadline_watch {
 public:
  using before_ending_call = std::function<void(std::uint64_t process_id)>;
  /// Given the child's process id and how long it may take.
  using before_stop_call =
      std::function<void(std::uint64_t process_id, std::chrono::steady_clock::duration within)>;

  deadline_watch(child_process& child, std::chrono::steady_clock::time_point deadline,
                 before_ending_call before_ending = {}, before_stop_call before_stop = {});
  deadline_watch(const deadline_watch&) = delete;
  deadline_watch& operator=(const deadline_watch&) = delete;
  /// Finishes the watch when its owner has not.
  ~deadline_watch();

  /// Starts watching, on a thread of the watch's own.
  status start();
  /// The child is over (it has ended, or its owner ends it): the watch stops and its thread is
  /// joined, and a stop's call on it that has begun is waited for. Returns whether the deadline
  /// came first and the watch ended the child.
  bool finish();

 private:
  friend void record_watched_children_before_stop(std::chrono::milliseconds within);
  void watch();

  child_process& child_;
  std::chrono::steady_clock::time_point deadline_;
  before_ending_call before_ending_;
  before_stop_call before_stop_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool over_ = false;
  bool ended_child_ = false;
  bool deadline_came_ = false;
  bool listed_ = false;  ///< among the watches a stop calls on
  native_thread thread_;
};

/// For a stop request, before it ends every child: runs `before_stop` of every watch not yet
/// finished whose deadline has not come, one after the other on the calling thread, each given
/// what is left of `within`; a watch reached when nothing is left is skipped. The children are
/// not ended here. Watches made meanwhile wait until it returns.
void record_watched_children_before_stop(std::chrono::milliseconds within);

}  // namespace os
