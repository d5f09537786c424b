#pragma once
// Running the selected cases: one at a time or up to a worker count at once, each once or in
// attempts, with the slow-case notice, fail-fast, the run summary and every event from
// run_start to run_end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "runner/completion_queue.h"
#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/outcome.h"
#include "runner/records/planned_case.h"
#include "runner/report/writer_list.h"
#include "runner/run_clock.h"

namespace docket {

/// A started case, as the scheduler holds it until the case's completion is handled.
class case_handle {
 public:
  virtual ~case_handle() = default;
  /// Waits for the case's thread to end; true when the thread ended by an abort.
  virtual bool join() = 0;
  /// Lets the thread run on unobserved (after a fail-fast stop).
  virtual void abandon() = 0;
};

/// Starts cases. The real one makes a named worker thread per case; tests put in their own.
class case_launcher {
 public:
  virtual ~case_launcher() = default;
  /// Starts `planned`, as its attempt `attempt` when cases run in attempts; its completed
  /// case is delivered to `queue` under `ticket`. Returns null when there is no thread to
  /// wait for (the case ran to its end on the calling thread and its completion is already
  /// queued).
  virtual std::unique_ptr<case_handle> launch(std::size_t ticket, const planned_case& planned,
                                              std::optional<std::size_t> attempt,
                                              const std::shared_ptr<completion_queue>& queue) = 0;
};

/// What the scheduler needs of the options.
struct schedule_settings {
  std::size_t worker_count = 1;
  bool fail_fast = false;
  bool run_cases = true;  ///< false: ordinary cases are reported ignored without running
  /// How long a case runs before the case_slow event announces it.
  std::chrono::nanoseconds slow_notice_after = std::chrono::seconds(60);
  /// Present: each ordinary case that runs does so in attempts, as the policy says; the case
  /// is reported and counted once, after its last attempt.
  std::optional<attempt_policy> attempts;
};

/// The cases of one run, in start order. Benchmark entries run after the ordinary cases,
/// one at a time.
struct run_plan {
  std::vector<planned_case> cases;
  std::vector<planned_case> benchmarks;
  std::size_t filtered_out_count = 0;         ///< table entries the selection left out
  std::optional<std::uint64_t> shuffle_seed;  ///< set: the seed `cases` were shuffled with
};

/// Runs the plan and sends every event of the run to `writers`, run_start through run_end.
/// The run's elapsed time is measured from `started`. Returns the final summary (after
/// run_end) or the first I/O error, after which no further event was emitted.
io_result<run_summary> execute_run(run_plan plan, run_clock::time_point started,
                                   const schedule_settings& settings, case_launcher& launcher,
                                   writer_list& writers, const run_clock& clock);

}  // namespace docket
