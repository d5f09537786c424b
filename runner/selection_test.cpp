/*
 * Checks filter_matches on literal samples and select_cases on small fixed tables, comparing
 * either the selected names or the flags set in the plan. Within a test the options often carry
 * over from one step to the next, so an expectation depends on the assignments above it.
 */
#include "runner/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docket {
namespace {

// The abort text and the ignore message are filled in just for records that declare them, so a
// plain record keeps both at their defaults.
case_record record(std::string_view name, expectation abort = expectation::none,
                   bool ignore = false) {
  case_record r;
  r.name = name;
  r.abort_expectation = abort;
  if (abort == expectation::with_text) r.abort_text = "boom";
  r.ignore = ignore;
  if (ignore) r.ignore_message = "slow";
  return r;
}

// Tests rely on the order and size of this table: six entries, with the ignored one at index 3. A
// new or moved entry changes those expectations.
const case_record table[] = {
    record("message_file_body_accepted"),
    record("positional_mangled_body_rejected"),
    record("stdin_body_accepted"),
    record("z_ignored_case", expectation::none, true),
    record("z_should_abort", expectation::any),
    record("z_should_abort_with", expectation::with_text),
};

// Copies the names into strings, so the result does not depend on the temporary plan.
std::vector<std::string> selected_names(const run_options& options) {
  std::vector<std::string> names;
  for (const planned_case& entry : select_cases(options, table)) {
    names.emplace_back(entry.record.name);
  }
  return names;
}

// An empty filter is found at position 0 of every name but equals no sample name, hence the two
// opposite results. A filter longer than the name cannot match.
TEST(filter_matches, substring_and_exact) {
  struct sample {
    std::string_view filter, name;
    bool exact, expected;
  };
  const sample samples[] = {
      {"stdin", "stdin_body_accepted", false, true},
      {"body_acc", "stdin_body_accepted", false, true},
      {"Stdin", "stdin_body_accepted", false, false},  // case-sensitive
      {"", "stdin_body_accepted", false, true},
      {"", "stdin_body_accepted", true, false},
      {"stdin", "stdin_body_accepted", true, false},
      {"stdin_body_accepted", "stdin_body_accepted", true, true},
      {"stdin_body_accepted_", "stdin_body_accepted", false, false},
  };
  for (const sample& s : samples) {
    EXPECT_EQ(filter_matches(s.filter, s.name, s.exact), s.expected)
        << s.filter << " / " << s.name << " exact=" << s.exact;
  }
}

TEST(select_cases, filters_and_skips_keep_table_order) {
  run_options options;
  EXPECT_EQ(selected_names(options).size(), 6u);

  // "stdin" is given first but its entry comes second: the table sets the order, not the filters.
  options.filters = {"stdin", "message"};
  EXPECT_EQ(selected_names(options),
            (std::vector<std::string>{"message_file_body_accepted", "stdin_body_accepted"}));

  // The filter picks two entries, and the skip then takes one of them away, so a skip wins over a
  // filter.
  options.filters = {"accepted"};
  options.skip_filters = {"stdin"};
  EXPECT_EQ(selected_names(options), std::vector<std::string>{"message_file_body_accepted"});

  // --exact applies to skips too: "stdin" no longer skips anything, and no filter matches.
  options.exact_filters = true;
  EXPECT_TRUE(selected_names(options).empty());
  options.filters = {"stdin_body_accepted", "message_file_body_accepted"};
  EXPECT_EQ(selected_names(options),
            (std::vector<std::string>{"message_file_body_accepted", "stdin_body_accepted"}));
  options.skip_filters = {"stdin_body_accepted"};
  EXPECT_EQ(selected_names(options), std::vector<std::string>{"message_file_body_accepted"});
}

TEST(select_cases, abort_expectations_and_ignored_modes) {
  run_options options;
  // Drops both kinds of expectation, with and without a text: 6 entries less 2 leaves 4.
  options.exclude_abort_expected = true;
  EXPECT_EQ(
      selected_names(options),
      (std::vector<std::string>{"message_file_body_accepted", "positional_mangled_body_rejected",
                                "stdin_body_accepted", "z_ignored_case"}));

  // Reset, or the exclusion above would still drop two entries.
  options = {};
  auto excluded = select_cases(options, table);
  ASSERT_EQ(excluded.size(), 6u);
  EXPECT_TRUE(excluded[3].ignored);  // stays selected, reported ignored later

  options.ignored_cases = ignored_mode::include;
  auto included = select_cases(options, table);
  ASSERT_EQ(included.size(), 6u);
  EXPECT_FALSE(included[3].ignored);
  EXPECT_EQ(included[3].record.ignore_message, "slow");

  // The marked entry is now the one selected, and it is planned to run: its ignored flag is false.
  options.ignored_cases = ignored_mode::only;
  auto only = select_cases(options, table);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].record.name, "z_ignored_case");
  EXPECT_FALSE(only[0].ignored);

  // The records stay as declared; only the plan says what the run does with them.
  EXPECT_TRUE(only[0].record.ignore);
  EXPECT_TRUE(table[3].ignore);
}

// The mode changes just the measured flag. The benchmark entry is selected either way, and the
// ordinary one is never measured.
TEST(select_cases, benchmark_entries_are_measured_only_when_benchmarks_run) {
  case_record bench = record("bench_entry");
  bench.benchmark = true;
  const case_record entries[] = {bench, record("ordinary")};
  for (const bool run_benchmarks : {false, true}) {
    run_options options;
    options.run_benchmarks = run_benchmarks;
    const std::vector<planned_case> planned = select_cases(options, entries);
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(planned[0].measured, run_benchmarks);
    EXPECT_TRUE(planned[0].record.benchmark);
    EXPECT_FALSE(planned[1].measured);
  }
}

}  // namespace
}  // namespace docket
