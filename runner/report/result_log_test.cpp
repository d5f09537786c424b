/*
 * Checks the result log through real files: each test opens a log in its own scratch directory,
 * sends events to the writer and compares the file's whole text with the expected lines. The last
 * test covers opening alone, where the directory does not exist.
 */
#include "runner/report/result_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "runner/report/file_sink.h"
#include "testing/scratch_folder.h"

namespace docket {
namespace {

/// A directory of its own for one test, removed afterwards.
struct scratch_directory : intake_testing::scratch_folder {
  scratch_directory() : intake_testing::scratch_folder("result_log_test_") {}
  std::string file(std::string_view name) const { return at(name); }
};

// Reports a failed open as a test failure and returns null, so callers assert on the pointer
// before they use it.
std::unique_ptr<report_writer> open_log(const std::string& path) {
  io_result<std::unique_ptr<text_sink>> opened = open_direct_file_sink(path);
  if (!opened) {
    ADD_FAILURE() << opened.failure().description;
    return nullptr;
  }
  return make_result_log(std::move(*opened));
}

std::string contents(const std::string& path) {
  const os::result<std::string> text = os::read_file(path);
  // A non-fatal check, since a fatal one cannot be used in a function that returns a value; an
  // unreadable file then compares as empty text.
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : std::string();
}

TEST(result_log, one_line_per_result_with_outcome_word_and_optional_time) {
  scratch_directory scratch;
  const std::string path = scratch.file("results.log");
  // Text already in the file must be gone afterwards: the comparison below covers the whole
  // content, so a log that appended would fail it.
  ASSERT_TRUE(os::write_file(path, "stale text from an earlier run\n").ok());
  auto log = open_log(path);
  ASSERT_TRUE(log);

  case_record record;
  record.name = "stdin_body_accepted";
  // Copied before the message is set, so `record` stays without one and both forms of the ignored
  // line can be tested.
  case_record noted = record;
  noted.ignore_message = "needs a terminal";
  case_record bench = record;
  bench.name = "bench_sum";

  auto result = [](const case_record& r, case_outcome outcome) {
    completed_case c;
    c.planned.record = r;
    c.outcome = outcome;
    return c;
  };
  std::vector<completed_case> results = {
      result(record, case_outcome::passed),
      result(record, case_outcome::passed),
      result(record, case_outcome::failed),
      result(record, case_outcome::failed_with_message),
      result(record, case_outcome::ignored),
      result(noted, case_outcome::ignored),
      result(record, case_outcome::time_limit_failed),
      result(bench, case_outcome::measured),
  };
  // The indexes below are positions in the list above, so reordering it moves times, message and
  // figures to other cases. Entry 1 repeats entry 0 with a time, to show the line with and without
  // it.
  results[1].measured_time = std::chrono::milliseconds(412);
  results[3].failure_message = "test did not abort as expected";
  // 1,234,567,891 ns is 1.234567891 s, which three decimals round up to 1.235; cutting the digits
  // off would give 1.234.
  results[6].measured_time = std::chrono::nanoseconds(1'234'567'891);
  // The median 1500 appears as 1,500.00, the deviation 20 as 20.00 and the rate as 3 MB/s;
  // sample_sum does not show in the expected line.
  results[7].bench =
      bench_figures{.median = 1500, .deviation = 20, .sample_sum = 0, .mib_per_second = 3};

  for (const completed_case& c : results) {
    ASSERT_TRUE(log->case_result(c));
  }
  // Each line reaches the file at once, while the log is still open.
  EXPECT_EQ(contents(path),
            "ok stdin_body_accepted\n"
            "ok stdin_body_accepted <0.412s>\n"
            "failed stdin_body_accepted\n"
            "failed: test did not abort as expected stdin_body_accepted\n"
            "ignored stdin_body_accepted\n"
            "ignored: needs a terminal stdin_body_accepted\n"
            "failed (time limit exceeded) stdin_body_accepted <1.235s>\n"
            "      1,500.00 ns/iter (+/- 20.00) = 3 MB/s bench_sum\n");
}

TEST(result_log, listing_lines_name_the_kind_first) {
  scratch_directory scratch;
  const std::string path = scratch.file("listing.log");
  auto log = open_log(path);
  ASSERT_TRUE(log);
  planned_case planned;
  planned.record.name = "stdin_body_accepted";
  ASSERT_TRUE(log->case_listed(planned, "test"));
  planned.record.name = "bench_sum";
  ASSERT_TRUE(log->case_listed(planned, "benchmark"));
  // Destroys the writer without calling finish; both lines are expected in the file all the same.
  log.reset();
  EXPECT_EQ(contents(path), "test stdin_body_accepted\nbenchmark bench_sum\n");
}

TEST(result_log, a_missing_directory_is_an_io_error_with_a_readable_description) {
  scratch_directory scratch;
  const std::string path = os::join_path(scratch.file("no_such_directory"), "results.log");
  // Opens the sink directly because open_log would record the expected error as a test failure.
  const io_result<std::unique_ptr<text_sink>> opened = open_direct_file_sink(path);
  ASSERT_FALSE(opened);
  const std::string& description = opened.failure().description;
  EXPECT_NE(description.find("(os error "), std::string::npos) << description;
  // Position 0 would mean that nothing stands before the error number. The check above is needed
  // as well, since npos is also greater than 0.
  EXPECT_GT(description.find("(os error "), 0u) << "no system text: " << description;
  // A failed open must not have created the missing directory.
  EXPECT_FALSE(os::path_exists(scratch.file("no_such_directory")));
}

}  // namespace
}  // namespace docket
