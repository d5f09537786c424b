/*
 * Decides how a finished case ended, in stages that each may change the outcome left by the one
 * before. The abort expectation gives the first verdict, and the time limits can then turn a pass
 * into a failure. A late abort of the thread is applied separately, to a case already delivered.
 * The later stages touch only a pass, so an earlier failure keeps its own reason.
 */
#include "runner/settle.h"

#include <utility>

#include "os/debug_quote.h"
#include "runner/time_level.h"

namespace docket {

namespace {

// The position is added only when the record has a source path.
std::string did_not_abort_text(const case_record& record) {
  std::string text = "test did not panic as expected";
  if (record.source_path.empty()) return text;
  return text + " at " + std::string(record.source_path) + ':' + std::to_string(record.start_line) +
         ':' + std::to_string(record.start_col);
}

std::string missing_text_message(std::string_view message, std::string_view expected) {
  return "panic did not contain expected string\n      panic message: " + os::debug_quote(message) +
         "\n expected substring: " + os::debug_quote(expected);
}

std::string non_text_message(std::string_view type_description, std::string_view expected) {
  return "expected panic with string value,\n found non-string value: `" +
         std::string(type_description) + "`\n     expected substring: " + os::debug_quote(expected);
}

// Sets the outcome and its message together, so that this kind of failure has a text to show.
void fail_with(completed_case& done, std::string message) {
  done.outcome = case_outcome::failed_with_message;
  done.failure_message = std::move(message);
}

void judge_by_expectation(completed_case& done, const routine_result& result) {
  using ending = routine_result::ending;
  const case_record& record = done.planned.record;
  if (record.abort_expectation == expectation::none) {
    // Without an expectation, a returned failure text and an abort both fail, and no message is
    // set here.
    done.outcome = result.how == ending::success ? case_outcome::passed : case_outcome::failed;
    return;
  }
  if (result.how == ending::success) return fail_with(done, did_not_abort_text(record));
  // A returned failure text always counts as a text payload.
  if (record.abort_expectation == expectation::with_text && result.how == ending::aborted &&
      !result.text_payload) {
    return fail_with(done, non_text_message(result.text, record.abort_text));
  }
  // Success has already been refused, so for `any` a returned failure text passes just as an abort
  // does. Otherwise the expected text may stand anywhere in the message, matched exactly,
  // including case.
  if (record.abort_expectation == expectation::any ||
      result.text.find(record.abort_text) != std::string::npos) {
    done.outcome = case_outcome::passed;
    return;
  }
  fail_with(done, missing_text_message(result.text, record.abort_text));
}

}  // namespace

void settle_outcome(completed_case& done, const routine_result& result,
                    const std::optional<time_limits>& limits) {
  judge_by_expectation(done, result);
  // Limits fail a case only when they are set to do so, a time was measured and it is classed as
  // critical; otherwise the pass stands.
  if (done.outcome == case_outcome::passed && limits && limits->fail_on_excess &&
      done.measured_time &&
      classify_time(done.planned.record.case_kind, *done.measured_time, *limits) ==
          time_level::critical) {
    done.outcome = case_outcome::time_limit_failed;
  }
}

void apply_late_abort(completed_case& delivered, bool thread_ended_by_abort) {
  if (thread_ended_by_abort && delivered.outcome == case_outcome::passed) {
    fail_with(delivered, "panicked after reporting success");
  }
}

}  // namespace docket
