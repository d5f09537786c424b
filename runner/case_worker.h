#pragma once
// Running one case: capture, timing, the entry routine and the settled outcome; and the
// launcher that gives each case a worker thread of its own.

#include <cstddef>
#include <memory>
#include <optional>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/outcome.h"
#include "runner/run_clock.h"
#include "runner/scheduler.h"

namespace docket {

/// How every case of a run is run.
struct case_run_settings {
  bool no_capture = false;
  std::optional<time_limits> limits;                ///< present: each run is timed
  std::size_t worker_stack = default_worker_stack;  ///< each worker thread's stack reservation
};

/// Runs one case (its attempt `attempt`, when cases run in attempts) to its end on the calling
/// thread and settles its outcome. A measured entry is measured instead of judged. Never throws
/// an abort: what the entry routine did becomes the outcome.
completed_case run_case(const planned_case& planned, const case_run_settings& settings,
                        const run_clock& clock, std::optional<std::size_t> attempt = std::nullopt);

/// Starts each case on a new thread named after the case with the worker stack size. When
/// the system refuses a thread for now, the case runs on the calling thread instead; any
/// other refusal aborts the calling (main) thread.
class thread_launcher final : public case_launcher {
 public:
  thread_launcher(case_run_settings settings, const run_clock& clock)
      : settings_(std::move(settings)), clock_(clock) {}
  std::unique_ptr<case_handle> launch(std::size_t ticket, const planned_case& planned,
                                      std::optional<std::size_t> attempt,
                                      const std::shared_ptr<completion_queue>& queue) override;

 private:
  case_run_settings settings_;
  const run_clock& clock_;
};

}  // namespace docket
