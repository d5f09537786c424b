// Declared cases: the records their declarations make and the table built from them.

#include "runner/case_declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/filesystem.h"
#include "runner/case_worker.h"
#include "runner/run_clock.h"

namespace docket {
namespace {

// Counts calls made through the record's entry as well as direct ones. The test that reads it sets
// it to zero first, so the order of tests does not matter.
int runs_of_counted = 0;

// Declared out of name order, each with one way of giving attributes.
CASE(zeta_counted, case_kind::unit) { ++runs_of_counted; }
constexpr unsigned zeta_line = __LINE__ - 1;

// Without a note ignore_message stays empty, which is distinct from a note that is an empty
// string.
CASE(alpha_ignored, ignored{}, case_kind::integration) {}

CASE(mu_ignored_with_note, ignored{"needs a network"}) {}

// No text given: the expectation becomes any and abort_text an empty view.
CASE(beta_aborts, expected_abort{}) {}

CASE(gamma_aborts_with_text, expected_abort{"needle"}, case_kind::documentation) {}

int runs_of_measured = 0;

CASE(delta_measured, measure{}) { ++runs_of_measured; }

CASE(epsilon_compiles, compile_only{}, case_kind::documentation) {}

// Each attribute sets a flag of its own, so both hold at once and neither implies the other.
CASE(eta_fails_to_compile, expect_compile_failure{}, compile_only{}) {}

// The registry is shared by the whole process, so the list has to name every CASE linked into the
// test program. zeta_counted is declared first here yet comes last, which shows the sorting.
TEST(case_declaration, the_table_holds_every_declaration_ascending_by_name) {
  std::vector<std::string_view> names;
  for (const case_record& record : declared_cases()) names.push_back(record.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"alpha_ignored", "beta_aborts", "delta_measured",
                                                  "epsilon_compiles", "eta_fails_to_compile",
                                                  "gamma_aborts_with_text", "mu_ignored_with_note",
                                                  "zeta_counted"}));
}

TEST(case_declaration, records_carry_the_attributes_given) {
  struct expected {
    docket::case_kind case_kind;
    bool ignore;
    std::optional<std::string_view> ignore_message;
    expectation abort_expectation;
    std::string_view abort_text;
    bool benchmark = false;
    bool compile_only = false;
    bool expects_compile_failure = false;
  };
  // Rows follow the name order of declared_cases(), not the order of declaration, because the loop
  // pairs them by index: a new CASE needs its row at its sorted place. The trailing flags are
  // benchmark, compile_only and expects_compile_failure, false where left out.
  const std::vector<expected> table = {
      {case_kind::integration, true, std::nullopt, expectation::none, ""},
      {case_kind::unspecified, false, std::nullopt, expectation::any, ""},
      {case_kind::unspecified, false, std::nullopt, expectation::none, "", true},
      {case_kind::documentation, false, std::nullopt, expectation::none, "", false, true},
      {case_kind::unspecified, false, std::nullopt, expectation::none, "", false, true, true},
      {case_kind::documentation, false, std::nullopt, expectation::with_text, "needle"},
      {case_kind::unspecified, true, "needs a network", expectation::none, ""},
      {case_kind::unit, false, std::nullopt, expectation::none, ""},
  };
  const auto records = declared_cases();
  // Has to end the test on a mismatch, since the loop below indexes records by the table's size.
  ASSERT_EQ(records.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const case_record& record = records[i];
    EXPECT_EQ(record.case_kind, table[i].case_kind) << record.name;
    EXPECT_EQ(record.ignore, table[i].ignore) << record.name;
    EXPECT_EQ(record.ignore_message, table[i].ignore_message) << record.name;
    EXPECT_EQ(record.abort_expectation, table[i].abort_expectation) << record.name;
    EXPECT_EQ(record.abort_text, table[i].abort_text) << record.name;
    EXPECT_EQ(record.benchmark, table[i].benchmark) << record.name;
    EXPECT_EQ(record.compile_only, table[i].compile_only) << record.name;
    EXPECT_EQ(record.expects_compile_failure, table[i].expects_compile_failure) << record.name;
  }
}

TEST(case_declaration, a_record_points_at_its_name_below_the_project_root) {
  // back() is zeta_counted only while no declared name sorts after it; the assertion on the name
  // catches a change there.
  const case_record& record = declared_cases().back();
  ASSERT_EQ(record.name, "zeta_counted");
  EXPECT_EQ(record.source_path,
            std::string("runner") + os::path_separator + "case_declaration_test.cpp");
  // zeta_line is computed as `__LINE__ - 1` directly below the declaration, so nothing, not even a
  // comment, may be put between those two lines.
  EXPECT_EQ(record.start_line, zeta_line);
  EXPECT_EQ(record.end_line, zeta_line);
  EXPECT_EQ(record.start_col, 6u);
  // The end column is one past the name: `CASE(` fills columns 1 to 5, and the 12 characters of
  // zeta_counted fill 6 to 17, which gives 18.
  EXPECT_EQ(record.end_col, 6u + record.name.size());
}

TEST(case_declaration, the_entry_runs_the_routine_and_reports_success) {
  const case_record& record = declared_cases().back();
  ASSERT_EQ(record.name, "zeta_counted");
  runs_of_counted = 0;
  // The entry is declared_entry<zeta_counted>, which turns a plain return of the void routine into
  // success.
  EXPECT_TRUE(record.entry());
  EXPECT_EQ(runs_of_counted, 1);
  // CASE defines an ordinary function, so it can be called without the registry; the count goes
  // from 1 to 2.
  zeta_counted();
  EXPECT_EQ(runs_of_counted, 2);
}

TEST(case_declaration, a_declared_benchmark_entry_is_measured_when_the_run_measures) {
  // Index 2 in name order, after alpha_ignored and beta_aborts.
  const case_record& record = declared_cases()[2];
  ASSERT_EQ(record.name, "delta_measured");
  runs_of_measured = 0;
  const completed_case measured =
      run_case(planned_case{.record = record, .ignored = false, .measured = true},
               case_run_settings{}, steady_run_clock());
  EXPECT_EQ(measured.outcome, case_outcome::measured);
  ASSERT_TRUE(measured.bench.has_value());
  // The exact count depends on the machine's speed, so the test asks only for more than the single
  // call of an ordinary run.
  EXPECT_GT(runs_of_measured, 1);

  runs_of_measured = 0;
  // The record is the same as before and still marked as a benchmark; the plan's measured flag
  // alone makes this an ordinary case, judged passed after one call.
  const completed_case judged =
      run_case(planned_case{.record = record, .ignored = false, .measured = false},
               case_run_settings{}, steady_run_clock());
  EXPECT_EQ(judged.outcome, case_outcome::passed);
  EXPECT_EQ(runs_of_measured, 1);
}

}  // namespace
}  // namespace docket
