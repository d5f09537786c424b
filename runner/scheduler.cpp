#include "runner/scheduler.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/interrupt.h"
#include "runner/settle.h"

namespace docket {

namespace {

/// A case between its case_start and the handling of its completion.
struct running_case {
  std::size_t ticket = 0;
  planned_case planned;
  run_clock::time_point notice_at;
  bool notice_considered = false;
  std::unique_ptr<case_handle> handle;  ///< null: no thread to wait for
  bool joined = false;
  bool ended_by_abort = false;  ///< known once joined
  /// Set when the case runs in attempts: the number of the attempt running now.
  std::optional<std::size_t> attempt;
  std::optional<std::size_t> first_failure;     ///< the first attempt that failed, once one has
  std::vector<completed_case> failed_attempts;  ///< the attempts so far that failed, in order

  /// Waits for the case's thread, once.
  void join() {
    if (joined || !handle) return;
    ended_by_abort = handle->join();
    joined = true;
  }
};

bool is_failure(case_outcome outcome) {
  switch (outcome) {
    case case_outcome::failed:
    case case_outcome::failed_with_message:
    case case_outcome::time_limit_failed:
      return true;
    case case_outcome::passed:
    case case_outcome::ignored:
    case case_outcome::measured:
      return false;
  }
  return true;
}

/// What the end-of-run sections keep of one result or attempt.
kept_output kept_of(completed_case&& result) {
  kept_output kept{result.planned.record, std::move(result.captured_output), std::nullopt,
                   result.attempt};
  if (result.outcome == case_outcome::failed_with_message) {
    kept.failure_message = std::move(result.failure_message);
  }
  return kept;
}

/// Adds one handled result to the counts and lists of a summary, moving its captured output
/// into the lists. A failed case that ran in attempts puts each failed attempt in the list
/// before its result; a flaky case that passed puts its failed attempts in the flaky passes.
/// Either is counted once.
void count_result(run_summary& summary, completed_case&& result) {
  std::vector<kept_output>* list = nullptr;
  switch (result.outcome) {
    case case_outcome::passed:
      ++summary.passed_count;
      for (completed_case& earlier : result.failed_attempts)
        summary.flaky_passes.push_back(kept_of(std::move(earlier)));
      summary.passes.push_back(kept_of(std::move(result)));
      return;
    case case_outcome::ignored:
      ++summary.ignored_count;
      return;
    case case_outcome::measured:
      ++summary.measured_count;
      return;
    case case_outcome::failed_with_message:
    case case_outcome::failed:
      list = &summary.failures;
      break;
    case case_outcome::time_limit_failed:
      list = &summary.time_limit_failures;
      break;
  }
  ++summary.failed_count;
  for (completed_case& earlier : result.failed_attempts)
    list->push_back(kept_of(std::move(earlier)));
  list->push_back(kept_of(std::move(result)));
}

/// "attempt 2" or "attempts 1 to 3".
std::string attempts_text(std::size_t first, std::size_t last) {
  if (first == last) return "attempt " + std::to_string(first);
  return "attempts " + std::to_string(first) + " to " + std::to_string(last);
}

/// One run's moving parts; lives for one call of execute_run.
class scheduler {
 public:
  scheduler(const schedule_settings& settings, case_launcher& launcher, writer_list& writers,
            const run_clock& clock, run_summary summary)
      : settings_(settings),
        launcher_(launcher),
        writers_(writers),
        clock_(clock),
        summary_(std::move(summary)),
        queue_(std::make_shared<completion_queue>(clock)) {}

  ~scheduler() {
    // Anything still running here was abandoned (fail-fast or an I/O error): its later
    // delivery is dropped and its thread ends with the process.
    queue_->close();
    for (running_case& entry : running_) {
      if (entry.handle) entry.handle->abandon();
    }
  }

  io_status run_ordinary(const std::vector<planned_case>& cases) {
    std::size_t next = 0;
    const bool parallel = settings_.worker_count > 1;
    const std::size_t limit = std::max<std::size_t>(settings_.worker_count, 1);
    // After a stop request no case starts: those running end (the stop has ended their tools)
    // and are reported, so that the run says what the stop cut short.
    auto may_start = [&] { return next < cases.size() && !os::stop_was_requested(); };
    while (may_start() || !running_.empty()) {
      while (running_.size() < limit && may_start()) {
        if (io_status written = start(cases[next++], settings_.run_cases); !written) return written;
      }
      // One case at a time: its thread delivers just before it ends, so waiting for the end
      // first leaves the main thread one wake-up per case instead of two.
      if (!parallel) {
        for (running_case& entry : running_) entry.join();
      }
      std::optional<delivery> finished;
      while (!finished) {
        finished = queue_->next(parallel ? earliest_notice() : std::nullopt);
        if (parallel) {
          if (io_status written = give_due_notices(); !written) return written;
        }
      }
      io_status handled = handle(std::move(*finished), settings_.fail_fast);
      if (!handled || stopped_) return handled;
    }
    return os::success();
  }

  io_status run_benchmarks(const std::vector<planned_case>& benchmarks) {
    for (const planned_case& entry : benchmarks) {
      if (io_status written = start(entry, true); !written) return written;
      std::optional<delivery> finished = queue_->next(std::nullopt);
      if (io_status handled = handle(std::move(*finished), false); !handled) return handled;
    }
    return os::success();
  }

  bool stopped() const { return stopped_; }
  run_summary& summary() { return summary_; }
  std::size_t started_count() const { return next_ticket_; }

 private:
  io_status start(const planned_case& planned, bool may_run) {
    running_case entry;
    entry.ticket = next_ticket_++;
    entry.planned = planned;
    entry.notice_at = clock_.now() + settings_.slow_notice_after;
    if (io_status written = writers_.send(&report_writer::case_start, planned); !written)
      return written;
    const bool runs = may_run && !planned.ignored;
    if (runs && settings_.attempts && !planned.measured) entry.attempt = 1;
    running_.push_back(std::move(entry));
    running_case& started = running_.back();
    if (!runs) {
      completed_case skipped;
      skipped.planned = planned;
      skipped.outcome = case_outcome::ignored;
      queue_->deliver({started.ticket, std::move(skipped)});
      return os::success();
    }
    // The launch may run the case to its end right here, on the main thread.
    started.handle = launcher_.launch(started.ticket, started.planned, started.attempt, queue_);
    return os::success();
  }

  std::optional<run_clock::time_point> earliest_notice() const {
    std::optional<run_clock::time_point> earliest;
    for (const running_case& entry : running_) {
      if (entry.notice_considered) continue;
      if (!earliest || entry.notice_at < *earliest) earliest = entry.notice_at;
    }
    return earliest;
  }

  io_status give_due_notices() {
    const run_clock::time_point now = clock_.now();
    for (running_case& entry : running_) {
      if (entry.notice_considered || now < entry.notice_at) continue;
      entry.notice_considered = true;
      if (io_status written =
              writers_.send(&report_writer::case_slow, entry.planned, settings_.slow_notice_after);
          !written) {
        return written;
      }
    }
    return os::success();
  }

  /// Reports a finished case and counts it; with `fail_fast`, a failure stops the run.
  io_status handle(delivery finished, bool fail_fast) {
    auto found = std::ranges::find(running_, finished.ticket, &running_case::ticket);
    // Every ticket is started once and delivered once, so a delivery always finds its case;
    // one that does not (a launcher that delivered a case twice) is dropped rather than
    // counted again.
    if (found == running_.end()) return os::success();
    running_case entry = std::move(*found);
    running_.erase(found);

    completed_case& result = finished.result;
    if (entry.handle) {
      entry.join();
      apply_late_abort(result, entry.ended_by_abort);
    }
    if (entry.attempt) {
      result.attempt = entry.attempt;
      if (another_attempt_follows(entry, result)) {
        if (io_status written = writers_.send(&report_writer::case_attempt, result); !written)
          return written;
        if (is_failure(result.outcome)) entry.failed_attempts.push_back(std::move(result));
        start_next_attempt(std::move(entry));
        return os::success();
      }
      settle_attempts(entry, result);
    }
    stopped_ = fail_fast && is_failure(result.outcome);
    if (io_status written = writers_.send(&report_writer::case_result, result); !written)
      return written;
    count_result(summary_, std::move(result));
    return os::success();
  }

  /// Whether another attempt of `entry` follows its attempt that ended as `result`: while
  /// attempts pass, up to the repeat count; after the first failure, up to the retry count
  /// while they fail. None follows a stop request. Notes the first failure in `entry`.
  bool another_attempt_follows(running_case& entry, const completed_case& result) const {
    if (os::stop_was_requested()) return false;
    const attempt_policy& policy = *settings_.attempts;
    const std::size_t attempt = *entry.attempt;
    const bool failed = is_failure(result.outcome);
    if (!entry.first_failure) {
      if (!failed) return attempt < policy.repeat;
      entry.first_failure = attempt;
      return policy.retries > 0;
    }
    return failed && attempt - *entry.first_failure < policy.retries;
  }

  /// Starts the next attempt of `entry`, which keeps its place among the running cases.
  void start_next_attempt(running_case entry) {
    entry.ticket = next_ticket_++;
    entry.attempt = *entry.attempt + 1;
    entry.handle.reset();
    entry.joined = false;
    entry.ended_by_abort = false;
    running_.push_back(std::move(entry));
    running_case& next = running_.back();
    next.handle = launcher_.launch(next.ticket, next.planned, next.attempt, queue_);
  }

  /// Makes the last attempt of `entry`, `result`, the case's result: with the failed attempts
  /// before it, and flaky when one failed and this one passed; a flaky case fails unless the
  /// policy lets it pass.
  void settle_attempts(running_case& entry, completed_case& result) const {
    result.failed_attempts = std::move(entry.failed_attempts);
    result.flaky = entry.first_failure && !is_failure(result.outcome);
    if (result.flaky && settings_.attempts->flaky == flaky_verdict::fail) {
      result.outcome = case_outcome::failed_with_message;
      result.failure_message =
          "flaky: " + attempts_text(*entry.first_failure, *result.attempt - 1) +
          " failed, attempt " + std::to_string(*result.attempt) +
          " passed (DOCKET_FLAKY=pass lets a flaky case pass)";
    }
  }

  const schedule_settings& settings_;
  case_launcher& launcher_;
  writer_list& writers_;
  const run_clock& clock_;
  run_summary summary_;
  std::shared_ptr<completion_queue> queue_;
  std::deque<running_case> running_;
  std::size_t next_ticket_ = 0;
  bool stopped_ = false;
};

}  // namespace

io_result<run_summary> execute_run(run_plan plan, run_clock::time_point started,
                                   const schedule_settings& settings, case_launcher& launcher,
                                   writer_list& writers, const run_clock& clock) {
  run_summary summary;
  summary.total = plan.cases.size() + plan.benchmarks.size();
  summary.filtered_out_count = plan.filtered_out_count;
  if (io_status written = writers.send(&report_writer::run_start, summary.total, plan.shuffle_seed);
      !written) {
    return written.failure();
  }
  scheduler run(settings, launcher, writers, clock, std::move(summary));
  if (io_status written = run.run_ordinary(plan.cases); !written) return written.failure();
  if (!run.stopped() && !os::stop_was_requested()) {
    if (io_status written = run.run_benchmarks(plan.benchmarks); !written) return written.failure();
  }
  run_summary& done = run.summary();
  if (os::stop_was_requested()) done.never_started_count = done.total - run.started_count();
  done.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - started);
  if (io_status written = writers.send(&report_writer::run_end, done); !written)
    return written.failure();
  return std::move(done);
}

}  // namespace docket
