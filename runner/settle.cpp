// Settling a case's outcome from what its entry routine did, its abort expectation and time.

#include "runner/settle.h"

#include "os/debug_quote.h"
#include "runner/time_level.h"

namespace docket {

namespace {

std::string did_not_abort_text(const case_record& record) {
  std::string text = "test did not panic as expected";
  if (!record.source_path.empty()) {
    text += " at ";
    text += record.source_path;
    text += ':';
    text += std::to_string(record.start_line);
    text += ':';
    text += std::to_string(record.start_col);
  }
  return text;
}

std::string missing_text_message(std::string_view message, std::string_view expected) {
  return "panic did not contain expected string\n      panic message: " + os::debug_quote(message) +
         "\n expected substring: " + os::debug_quote(expected);
}

std::string non_text_message(std::string_view type_description, std::string_view expected) {
  std::string text = "expected panic with string value,\n found non-string value: `";
  text += type_description;
  text += "`\n     expected substring: ";
  text += os::debug_quote(expected);
  return text;
}

settled_outcome by_expectation(const case_record& record, const routine_result& result) {
  using ending = routine_result::ending;
  switch (record.abort_expectation) {
    case expectation::none:
      return {result.how == ending::success ? case_outcome::passed : case_outcome::failed, {}};
    case expectation::any:
      if (result.how == ending::success) {
        return {case_outcome::failed_with_message, did_not_abort_text(record)};
      }
      return {case_outcome::passed, {}};
    case expectation::with_text:
      break;
  }
  if (result.how == ending::success) {
    return {case_outcome::failed_with_message, did_not_abort_text(record)};
  }
  // A returned failure text always counts as a text payload.
  if (result.how == ending::aborted && !result.text_payload) {
    return {case_outcome::failed_with_message, non_text_message(result.text, record.abort_text)};
  }
  if (result.text.find(record.abort_text) != std::string::npos) {
    return {case_outcome::passed, {}};
  }
  return {case_outcome::failed_with_message, missing_text_message(result.text, record.abort_text)};
}

}  // namespace

settled_outcome settle_outcome(const case_record& record, const routine_result& result,
                               std::optional<std::chrono::nanoseconds> measured_time,
                               const std::optional<time_limits>& limits) {
  settled_outcome settled = by_expectation(record, result);
  if (settled.outcome == case_outcome::passed && limits && limits->fail_on_excess &&
      measured_time &&
      classify_time(record.case_kind, *measured_time, *limits) == time_level::critical) {
    settled.outcome = case_outcome::time_limit_failed;
  }
  return settled;
}

settled_outcome apply_late_abort(settled_outcome delivered, bool thread_ended_by_abort) {
  if (thread_ended_by_abort && delivered.outcome == case_outcome::passed) {
    return {case_outcome::failed_with_message, "panicked after reporting success"};
  }
  return delivered;
}

}  // namespace docket
