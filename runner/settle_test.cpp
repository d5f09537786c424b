/*
 * Feeds hand-built cases to settle_outcome and apply_late_abort and compares the outcome and
 * failure message they leave behind. The settle_outcome tests take a record from record_expecting
 * and a result from did and pass both through settled, which fills a completed_case for
 * settle_outcome to write into. The late-abort test starts from delivered instead, since there the
 * outcome is already decided. Messages are compared in full, so rewording one makes rows here
 * fail.
 */
#include "runner/settle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace docket {
namespace {

using namespace std::chrono_literals;
using ending = routine_result::ending;

case_record record_expecting(expectation e, std::string_view text = {}) {
  case_record record;
  record.name = "some_case";
  record.source_path = "tests/some_file.cpp";
  record.start_line = 12;
  record.start_col = 4;
  record.abort_expectation = e;
  record.abort_text = text;
  record.case_kind = case_kind::integration;
  return record;
}

// With `text_payload` false, `text` is a description of the payload, such as `std::vector<int>`,
// which the failure message quotes between backticks.
routine_result did(ending how, std::string text = {}, bool text_payload = true) {
  return routine_result{how, text_payload, std::move(text)};
}

/// A case of `record` settled from `result`, timed at `measured` when given.
completed_case settled(const case_record& record, const routine_result& result,
                       std::optional<std::chrono::nanoseconds> measured = std::nullopt,
                       const std::optional<time_limits>& limits = std::nullopt) {
  // settle_outcome gets no separate record or time, so both must be in `done` before the call; it
  // then writes outcome and message into the same object.
  completed_case done;
  done.planned.record = record;
  done.measured_time = measured;
  settle_outcome(done, result, limits);
  return done;
}

/// A delivered case with `outcome` and `message`.
completed_case delivered(case_outcome outcome, std::string message) {
  completed_case done;
  done.outcome = outcome;
  done.failure_message = std::move(message);
  return done;
}

// Spells out path, line and column as record_expecting sets them; the two must change together.
constexpr std::string_view not_aborted =
    "test did not panic as expected at tests/some_file.cpp:12:4";

// An empty `message` is a check too: failure_message must then be empty, as for a plain `failed`,
// while `failed_with_message` rows give the whole text.
struct expectation_case {
  const char* label;
  expectation expected;
  std::string_view abort_text;
  routine_result result;
  case_outcome outcome;
  std::string message;
};

TEST(settle_outcome, applies_the_abort_expectation) {
  // The search for the expected text is case-sensitive and matches anywhere: `oom` is found in
  // `boom!` and `kaboom`, `OOM` is not found in `boom`, and an empty text is found even in an
  // empty message. A payload that is not text satisfies `any` but fails `with_text` with its own
  // wording. Quotes and tabs are expected in escaped form.
  const std::vector<expectation_case> cases = {
      {"none, success", expectation::none, "", did(ending::success), case_outcome::passed, ""},
      {"none, failure text", expectation::none, "", did(ending::failure_text, "bad"),
       case_outcome::failed, ""},
      {"none, abort", expectation::none, "", did(ending::aborted, "boom"), case_outcome::failed,
       ""},
      {"none, other payload", expectation::none, "", did(ending::aborted, "int", false),
       case_outcome::failed, ""},
      {"any, success", expectation::any, "", did(ending::success),
       case_outcome::failed_with_message, std::string(not_aborted)},
      {"any, failure text", expectation::any, "", did(ending::failure_text, "bad"),
       case_outcome::passed, ""},
      {"any, abort", expectation::any, "", did(ending::aborted, "boom"), case_outcome::passed, ""},
      {"any, other payload", expectation::any, "", did(ending::aborted, "int", false),
       case_outcome::passed, ""},
      {"text, success", expectation::with_text, "oom", did(ending::success),
       case_outcome::failed_with_message, std::string(not_aborted)},
      {"text, abort containing it", expectation::with_text, "oom", did(ending::aborted, "boom!"),
       case_outcome::passed, ""},
      {"text, failure text containing it", expectation::with_text, "oom",
       did(ending::failure_text, "kaboom"), case_outcome::passed, ""},
      {"text, empty expected text", expectation::with_text, "", did(ending::aborted, ""),
       case_outcome::passed, ""},
      {"text, abort without it", expectation::with_text, "oom", did(ending::aborted, "bo\"om"),
       case_outcome::failed_with_message,
       "panic did not contain expected string\n"
       "      panic message: \"bo\\\"om\"\n"
       " expected substring: \"oom\""},
      {"text, failure text without it", expectation::with_text, "x\ty",
       did(ending::failure_text, "nope"), case_outcome::failed_with_message,
       "panic did not contain expected string\n"
       "      panic message: \"nope\"\n"
       " expected substring: \"x\\ty\""},
      {"text, only a case-insensitive match", expectation::with_text, "OOM",
       did(ending::aborted, "boom"), case_outcome::failed_with_message,
       "panic did not contain expected string\n"
       "      panic message: \"boom\"\n"
       " expected substring: \"OOM\""},
      {"text, other payload", expectation::with_text, "oom",
       did(ending::aborted, "std::vector<int>", false), case_outcome::failed_with_message,
       "expected panic with string value,\n"
       " found non-string value: `std::vector<int>`\n"
       "     expected substring: \"oom\""},
  };
  for (const auto& c : cases) {
    // Neither time nor limits are passed, so the outcome depends on the expectation and the result
    // alone.
    const completed_case done = settled(record_expecting(c.expected, c.abort_text), c.result);
    EXPECT_EQ(done.outcome, c.outcome) << c.label;
    EXPECT_EQ(done.failure_message, c.message) << c.label;
  }
}

TEST(settle_outcome, omits_the_location_when_the_case_has_no_source_path) {
  case_record record = record_expecting(expectation::any);
  record.source_path = "";
  EXPECT_EQ(settled(record, did(ending::success)).failure_message,
            "test did not panic as expected");
}

struct time_case {
  const char* label;
  expectation expected;
  routine_result result;
  bool fail_on_excess;
  std::optional<std::chrono::nanoseconds> measured;
  case_outcome outcome;
};

TEST(settle_outcome, fails_only_passing_cases_that_reach_the_critical_time) {
  // The time matters only to a case that would otherwise pass. An expected abort counts as a pass,
  // so at exactly 1 s it becomes time_limit_failed, while a case that already failed keeps its
  // outcome even at 5 minutes. With no measured time, or with `fail_on_excess` off, the pass
  // stands.
  const std::vector<time_case> cases = {
      {"exactly critical", expectation::none, did(ending::success), true, 1000ms,
       case_outcome::time_limit_failed},
      {"just under critical", expectation::none, did(ending::success), true, 999ms,
       case_outcome::passed},
      {"far over critical", expectation::none, did(ending::success), true, 5min,
       case_outcome::time_limit_failed},
      {"not enforced", expectation::none, did(ending::success), false, 5min, case_outcome::passed},
      {"no time measured", expectation::none, did(ending::success), true, std::nullopt,
       case_outcome::passed},
      {"failed stays failed", expectation::none, did(ending::aborted, "x"), true, 5min,
       case_outcome::failed},
      {"expected abort that passed", expectation::any, did(ending::aborted, "x"), true, 1s,
       case_outcome::time_limit_failed},
      {"worded failure stays", expectation::any, did(ending::success), true, 5min,
       case_outcome::failed_with_message},
  };
  for (const auto& c : cases) {
    time_limits limits;
    limits.fail_on_excess = c.fail_on_excess;
    EXPECT_EQ(settled(record_expecting(c.expected), c.result, c.measured, limits).outcome,
              c.outcome)
        << c.label;
  }
}

TEST(settle_outcome, uses_the_limits_of_the_case_kind) {
  case_record record = record_expecting(expectation::none);
  record.case_kind = case_kind::unit;
  time_limits limits;
  limits.fail_on_excess = true;
  // The default critical times are all above 30 ms, so a failure at 30 ms shows that this field
  // was read; 29 ms then checks the boundary from below.
  limits.unit_limits.critical_time = 30ms;
  EXPECT_EQ(settled(record, did(ending::success), 30ms, limits).outcome,
            case_outcome::time_limit_failed);
  EXPECT_EQ(settled(record, did(ending::success), 29ms, limits).outcome, case_outcome::passed);
}

// A pass cannot stand once the case aborts after reporting it, so outcome and message are both
// replaced.
TEST(apply_late_abort, turns_only_a_pass_into_a_failure) {
  completed_case late = delivered(case_outcome::passed, "");
  apply_late_abort(late, true);
  EXPECT_EQ(late.outcome, case_outcome::failed_with_message);
  EXPECT_EQ(late.failure_message, "panicked after reporting success");

  completed_case in_time = delivered(case_outcome::passed, "");
  apply_late_abort(in_time, false);
  EXPECT_EQ(in_time.outcome, case_outcome::passed);
  for (case_outcome other :
       {case_outcome::failed, case_outcome::time_limit_failed, case_outcome::failed_with_message}) {
    // The text `why` would reveal an earlier failure message being overwritten by the late-abort
    // wording.
    const std::string message = other == case_outcome::failed_with_message ? "why" : "";
    completed_case after = delivered(other, message);
    apply_late_abort(after, true);
    EXPECT_EQ(after.outcome, other);
    EXPECT_EQ(after.failure_message, message);
  }
}

}  // namespace
}  // namespace docket
