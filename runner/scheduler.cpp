#include "runner/scheduler.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "runner/settle.h"

namespace docket {

namespace {

/// A case between its case_start and the handling of its completion.
struct running_case {
  std::size_t ticket = 0;
  case_record record;
  run_clock::time_point notice_at;
  bool notice_considered = false;
  std::unique_ptr<case_handle> handle;  ///< null: no thread to wait for
};

bool is_failure(case_outcome outcome) {
  return outcome == case_outcome::failed || outcome == case_outcome::failed_with_message ||
         outcome == case_outcome::time_limit_failed;
}

/// One run's moving parts; lives for one call of execute_run.
class scheduler {
 public:
  scheduler(const schedule_settings& settings, case_launcher& launcher, run_reporting reporting,
            const run_clock& clock, run_summary summary)
      : settings_(settings),
        launcher_(launcher),
        reporting_(reporting),
        clock_(clock),
        summary_(std::move(summary)),
        queue_(std::make_shared<completion_queue>(clock)) {}

  scheduler(const scheduler&) = delete;
  scheduler& operator=(const scheduler&) = delete;

  ~scheduler() {
    // Anything still running here was abandoned (fail-fast or an I/O error): its later
    // delivery is dropped and its thread ends with the process.
    queue_->close();
    for (running_case& entry : running_) {
      if (entry.handle) entry.handle->abandon();
    }
  }

  io_status run_ordinary(std::vector<case_record> cases) {
    std::deque<case_record> waiting(cases.begin(), cases.end());
    const bool parallel = settings_.worker_count > 1;
    const std::size_t limit = std::max<std::size_t>(settings_.worker_count, 1);
    while (!waiting.empty() || !running_.empty()) {
      while (running_.size() < limit && !waiting.empty()) {
        case_record next = waiting.front();
        waiting.pop_front();
        if (auto failed = start(next, settings_.run_cases)) return failed;
      }
      std::optional<delivery> finished;
      while (!finished) {
        finished = queue_->next(parallel ? earliest_notice() : std::nullopt);
        if (parallel) {
          if (auto failed = give_due_notices()) return failed;
        }
      }
      bool stop = false;
      if (auto failed = handle(std::move(*finished), settings_.fail_fast, stop)) return failed;
      if (stop) {
        stopped_ = true;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  io_status run_benchmarks(const std::vector<case_record>& benchmarks) {
    for (const case_record& entry : benchmarks) {
      if (auto failed = start(entry, true)) return failed;
      std::optional<delivery> finished = queue_->next(std::nullopt);
      bool stop = false;
      if (auto failed = handle(std::move(*finished), false, stop)) return failed;
    }
    return std::nullopt;
  }

  bool stopped() const { return stopped_; }
  run_summary& summary() { return summary_; }

 private:
  io_status start(const case_record& record, bool may_run) {
    running_case entry;
    entry.ticket = next_ticket_++;
    entry.record = record;
    entry.notice_at = clock_.now() + settings_.slow_notice_after;
    if (auto failed = reporting_.writer.case_start(record)) return failed;
    running_.push_back(std::move(entry));
    running_case& started = running_.back();
    if (!may_run || record.ignore) {
      completed_case skipped;
      skipped.record = record;
      skipped.outcome = case_outcome::ignored;
      queue_->deliver({started.ticket, std::move(skipped)});
      return std::nullopt;
    }
    // The launch may run the case to its end right here, on the main thread.
    started.handle = launcher_.launch(started.ticket, started.record, queue_);
    return std::nullopt;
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
      if (auto failed = reporting_.writer.case_slow(entry.record)) return failed;
    }
    return std::nullopt;
  }

  io_status handle(delivery finished, bool fail_fast, bool& stop) {
    auto found = std::find_if(running_.begin(), running_.end(), [&](const running_case& entry) {
      return entry.ticket == finished.ticket;
    });
    // Every ticket is started once and delivered once, so a delivery always finds its case;
    // one that does not (a launcher that delivered a case twice) is dropped rather than
    // counted again.
    if (found == running_.end()) return std::nullopt;
    running_case entry = std::move(*found);
    running_.erase(found);

    completed_case& result = finished.result;
    if (entry.handle) {
      const bool ended_by_abort = entry.handle->join();
      settled_outcome settled =
          apply_late_abort(settled_outcome{result.outcome, result.outcome_message}, ended_by_abort);
      result.outcome = settled.outcome;
      result.outcome_message = std::move(settled.message);
    }
    stop = fail_fast && is_failure(result.outcome);
    if (reporting_.log) {
      if (auto failed = reporting_.log->case_result(result)) return failed;
    }
    if (auto failed = reporting_.writer.case_result(result)) return failed;
    count_result(summary_, result);
    return std::nullopt;
  }

  const schedule_settings& settings_;
  case_launcher& launcher_;
  run_reporting reporting_;
  const run_clock& clock_;
  run_summary summary_;
  std::shared_ptr<completion_queue> queue_;
  std::deque<running_case> running_;
  std::size_t next_ticket_ = 0;
  bool stopped_ = false;
};

}  // namespace

void count_result(run_summary& summary, const completed_case& result) {
  switch (result.outcome) {
    case case_outcome::passed:
      ++summary.passed_count;
      summary.passes.push_back({result.record, result.captured_output});
      break;
    case case_outcome::ignored:
      ++summary.ignored_count;
      break;
    case case_outcome::measured:
      ++summary.measured_count;
      break;
    case case_outcome::failed:
      ++summary.failed_count;
      summary.failures.push_back({result.record, result.captured_output});
      break;
    case case_outcome::failed_with_message:
      ++summary.failed_count;
      summary.failures.push_back(
          {result.record, result.captured_output + "note: " + result.outcome_message});
      break;
    case case_outcome::time_limit_failed:
      ++summary.failed_count;
      summary.time_limit_failures.push_back({result.record, result.captured_output});
      break;
  }
}

std::variant<run_summary, io_error> execute_run(run_plan plan, run_summary summary,
                                                run_clock::time_point started,
                                                const schedule_settings& settings,
                                                case_launcher& launcher, run_reporting reporting,
                                                const run_clock& clock) {
  scheduler run(settings, launcher, reporting, clock, std::move(summary));
  if (auto failed = run.run_ordinary(std::move(plan.cases))) return *failed;
  if (!run.stopped()) {
    if (auto failed = run.run_benchmarks(plan.benchmarks)) return *failed;
  }
  run_summary& done = run.summary();
  done.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - started);
  if (auto failed = reporting.writer.run_end(done)) return *failed;
  return std::move(done);
}

}  // namespace docket
