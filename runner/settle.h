#pragma once
// Settling a case's outcome from what its entry routine did.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runner/case_record.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace docket {

/// What an entry routine did: returned success, returned a failure text, or aborted.
struct routine_result {
  enum class ending { success, failure_text, aborted };
  ending how = ending::success;
  bool text_payload = true;  ///< for aborts: whether the payload was text
  std::string text;          ///< the failure text, the abort message or the payload's type
};

/// An outcome and, for failed_with_message, the runner's own words.
struct settled_outcome {
  case_outcome outcome = case_outcome::passed;
  std::string message;
};

/// Applies the case's abort expectation, then the time limits.
settled_outcome settle_outcome(const case_record& record, const routine_result& result,
                               std::optional<std::chrono::nanoseconds> measured_time,
                               const std::optional<time_limits>& limits);

/// The outcome to report when the worker thread ended by an abort after delivering.
settled_outcome apply_late_abort(settled_outcome delivered, bool thread_ended_by_abort);

}  // namespace docket
