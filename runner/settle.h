#pragma once
// Settling a case's outcome from what its entry routine did.

#include <optional>
#include <string>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/outcome.h"

namespace docket {

/// What an entry routine did: returned success, returned a failure text, or aborted.
struct [[nodiscard]] routine_result {
  enum class ending { success, failure_text, aborted };
  ending how = ending::success;
  bool text_payload = true;  ///< for aborts: whether the payload was text
  std::string text;          ///< the failure text, the abort message or the payload's type
};

/// Sets the outcome of `done` (and, for failed_with_message, the runner's words on why) from
/// what its entry routine did: the case's abort expectation applies first, then the time
/// limits to `done.measured_time`.
void settle_outcome(completed_case& done, const routine_result& result,
                    const std::optional<time_limits>& limits);

/// Turns a delivered pass into a failure when the worker thread ended by an abort after
/// delivering it.
void apply_late_abort(completed_case& delivered, bool thread_ended_by_abort);

}  // namespace docket
