#pragma once
// The one way a run ends: how it ended decides what its end undoes, keeps, tells Bazel and
// says, and the status the process ends with.
//
// A stop request (os/interrupt.h) and the run's own end are ordered, so that a stopped run
// never looks finished. Every end takes the same steps, in this order, each when its way of
// ending asks for it (take_run_end_steps):
//  1. decide: a run that ends on its own refuses later stop requests; one lock decides which
//     came first. When a stop request came first, its own end goes on and this one yields to
//     it: nothing more is said, removed or told.
//  2. say: the run's last words on standard error ("error: ...", a refusal's abort report).
//  3. remove the premature-exit marker, when the run got to its end: only after step 1 went the
//     run's way, holding off an early end, so after a stop request the marker stays, whenever
//     it came.
//  4. tell Bazel of an infrastructure failure (a refusal, a failed report, the main thread's
//     abort); a stop is none.
//  5. undo, once per process (a second caller waits for the first one's undo to end), for
//     every end but a clean one, whose cases released all they made:
//     a. close publication: from then on nothing of the run's outcome is put in place, no
//        report file and no removal of the marker, and nothing more is made for an undo;
//     b. after a stop request, have each running launch record its tool's process tree (no
//        debugger: a stop stays quick), within one short bound for all, while the tools run;
//     c. end every tool process the suite started (none starts after that): the cases they
//        belong to fail for it, and what they would publish is refused;
//     d. take the undos: temporary files and homes go (after a stop request, once the cases it
//        cut short have kept theirs as the settings say), and after a stop request the report
//        files the run put in place before it go too.
//  6. after a stop request, wait, within a bounded time, for the run's last words (the results
//     of the cases it cut short, and the summary), said once the main thread reaches
//     os::yield_to_stop_request.
//  7. flush the standard streams and leave with the ending's status.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace docket {

/// How a run ended. Each way has one status (exit_status_of) and its steps (take_run_end_steps).
enum class run_ending {
  completed,                ///< every selected case ran (or was listed) and none failed
  completed_with_failures,  ///< the run got to its end, a fail-fast stop included, and a case
                            ///< failed
  stopped,                  ///< a stop request from outside (its own thread ends the run)
  refused,                  ///< the command line or a setting was refused
  failed_to_report,         ///< a report, the result log or one of Bazel's files failed
  aborted,                  ///< the main thread aborted
  crashed,                  ///< a thread aborted while it was already unwinding
};

/// The status a run that ended `how` ends the process with: 0 when it completed without a
/// failure, 101 for the other ends of its own. A stop ends it as the request would have (by
/// the signal on POSIX, STATUS_CONTROL_C_EXIT on Windows) and a crash by abort: no status.
std::optional<int> exit_status_of(run_ending how);

/// What a run's end says and tells: its last words on standard error, and why the suite failed
/// for Bazel's infrastructure-failure file (a refusal, a failed report, an abort).
struct run_end_words {
  std::function<void()> say;
  std::string infrastructure_failure;
};

/// The steps of a run's end, one call each, in the order take_run_end_steps calls them.
class run_end_work {
 public:
  virtual ~run_end_work() = default;
  /// The run decides to end on its own: false when a stop request came first.
  virtual bool refuse_later_stop_requests() = 0;
  /// Leaves the end to the stop request that came first (the process's never returns).
  virtual void yield_to_stop_request() = 0;
  virtual void say(const run_end_words& words) = 0;
  virtual void remove_premature_exit_marker() = 0;
  virtual void report_infrastructure_failure(std::string_view why) = 0;
  /// Runs `undo` the first time it is called in the process; a later caller waits until the
  /// first one's has ended and runs nothing.
  virtual void once(const std::function<void()>& undo) = 0;
  virtual void close_publication() = 0;
  /// A stop's own: each running launch records what its tool is doing, within a short bound,
  /// while the tool still runs.
  virtual void record_stopped_launches() = 0;
  virtual void end_children() = 0;
  virtual void take_undos() = 0;
  /// Waits, within a bounded time, for the main thread to reach os::yield_to_stop_request.
  virtual void wait_for_last_words() = 0;
  virtual void flush_standard_streams() = 0;
  /// Ends the process as `how` ends it (the process's never returns).
  virtual void leave(run_ending how) = 0;
};

/// The run's end, steps 1 to 7 above, taken on `work` for a run that ended `how`.
void take_run_end_steps(run_ending how, const run_end_words& words, run_end_work& work);

/// Where the run's end finds Bazel's files: the premature-exit marker it removes (one the run
/// placed, runner/bazel_protocol.h) and the infrastructure-failure file it writes, when named.
/// A run that ends before the settings are read, a stop and a crash end without them.
struct run_end_places {
  std::optional<std::string> premature_exit_marker;
  std::optional<std::string> infrastructure_failure_file;
};

/// Ends the run as it ended, `how`, through take_run_end_steps on the process itself. Any thread
/// may call it; a stop request's work calls it with `stopped`, and the process ends as the
/// request would have ended it.
[[noreturn]] void end_run(run_ending how, const run_end_places& places = {},
                          const run_end_words& words = {});

}  // namespace docket
