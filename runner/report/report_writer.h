#pragma once
// The interface every report writer implements: one call per run or listing event, with
// when each is sent and what a writer may rely on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "runner/records/case_record.h"
#include "runner/records/outcome.h"
#include "runner/records/planned_case.h"

namespace docket {

/// A failed write of the report or the result log, described for the user.
struct io_error {
  std::string description;
};

/// Success, or the I/O error that stopped a write.
using io_status = os::status_of<io_error>;

/// A value, or the I/O error that prevented it.
template <class T>
using io_result = os::basic_result<T, io_error>;

/// Receives the events of a run or of a listing and turns them into report text.
///
/// Who sends what: a run's events all come from execute_run (runner/scheduler.h), a
/// listing's from the runner's entry (runner/runner_main.cpp), each through the report's
/// writer_list (runner/report/writer_list.h), which hands it to every writer once: the result
/// log (when one is kept), the format's writer, and in a run the report files
/// (runner/open_writers.h builds the list).
///
/// Ownership: each writer owns where its text goes (its sink: standard output, a file) and
/// lets go of it in finish, after the report's last event.
///
/// What a writer may rely on:
/// - Thread: every event comes on the main thread, one at a time, never concurrently.
/// - A run is run_start, then the case events, then run_end; a listing is listing_start,
///   case_listed for each entry, then listing_end. One process has one run or one listing,
///   never both.
/// - Stopping: when an event returns an I/O error, no further event is sent (not even
///   run_end or listing_end); the runner reports the error and ends with status 101.
/// - Formatting only: outcomes, time levels, counts and order are decided before an event
///   is sent; a writer shows them as they come and decides nothing of its own.
///
/// Each event below says when it is sent and which fields are set. A writer overrides the
/// events it shows; every other event writes nothing and succeeds. An event is added here and
/// in the writers that show it, nowhere else.
class report_writer {
 public:
  virtual ~report_writer() = default;

  /// Not an event: the report is over (run_end or listing_end was sent). The writer closes
  /// its sink (a file: closed, its last errors reported). Called once; never after an event
  /// failed, since a failed report is not finished but abandoned.
  virtual io_status finish() { return os::success(); }

  /// Opens a run, before any case starts. `total` counts the cases and benchmark entries
  /// selected for the run (ignored ones included); `shuffle_seed` is set when the cases run
  /// in an order shuffled with that seed.
  virtual io_status run_start(std::size_t /*total*/,
                              std::optional<std::uint64_t> /*shuffle_seed*/) {
    return os::success();
  }

  /// A case or benchmark entry starts (an ignored one too: it gets its result unrun).
  /// Entries start in run order, ordinary cases first; benchmark entries (`measured` set)
  /// come after them, one at a time. With one worker each case's result comes before the
  /// next case starts; with more, up to the worker count are running and starts and results
  /// interleave.
  virtual io_status case_start(const planned_case& /*planned*/) { return os::success(); }

  /// A case started earlier has been running for `running_for`, the run's slow-notice time,
  /// without a result. Only with more than one worker, at most once per case, never for a
  /// benchmark entry.
  virtual io_status case_slow(const planned_case& /*planned*/,
                              std::chrono::nanoseconds /*running_for*/) {
    return os::success();
  }

  /// A started case has finished, in the order cases finish; at most once per case_start.
  /// Set in `result`: planned; outcome (final: the abort expectation, the time limits and a
  /// late abort already applied); failure_message only for failed_with_message;
  /// measured_time (with measured_level) only when the run reports or enforces times and
  /// the case ran; captured_output when output is captured (what the case printed, abort
  /// reports included); bench only for measured; attempt, failed_attempts and flaky only when
  /// cases run in attempts (see case_attempt). After a fail-fast stop no more cases
  /// start, and the cases still running then never get a result.
  virtual io_status case_result(const completed_case& /*result*/) { return os::success(); }

  /// Only when cases run in attempts (DOCKET_REPEAT, DOCKET_RETRIES): an attempt of a started
  /// case has finished and another attempt of it follows. Set in `attempt` as in case_result,
  /// with `attempt.attempt` its number (from 1); failed_attempts is empty and flaky false. The
  /// case's last attempt comes as its case_result, with attempt set, the attempts before it
  /// that failed in failed_attempts, and flaky set when one failed and a later one passed.
  virtual io_status case_attempt(const completed_case& /*attempt*/) { return os::success(); }

  /// Closes the run, after the last result. `summary` holds the counts of the results sent
  /// (passed, failed, ignored, measured: a case that ran in attempts counts once), total and
  /// filtered_out_count as the run started, the elapsed time since the run began, and the output
  /// kept for the end-of-run sections: failures (in result order, a failed_with_message entry with
  /// its message; with attempts, an entry for each failed attempt of a failed case, each with its
  /// number), time_limit_failures, passes, and flaky_passes (with attempts, an entry for each
  /// failed attempt of a flaky case that passed, each with its number).
  virtual io_status run_end(const run_summary& /*summary*/) { return os::success(); }

  /// Opens a listing (--list); nothing is run.
  virtual io_status listing_start() { return os::success(); }

  /// One selected entry of the listing, in table order. `kind_word` is "test" or
  /// "benchmark", as the record declares it.
  virtual io_status case_listed(const planned_case& /*planned*/, std::string_view /*kind_word*/) {
    return os::success();
  }

  /// Closes a listing with the number of tests and benchmark entries listed.
  virtual io_status listing_end(std::size_t /*tests*/, std::size_t /*benchmarks*/) {
    return os::success();
  }
};

}  // namespace docket
