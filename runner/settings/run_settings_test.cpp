/*
 * Feeds read_run_settings made-up environments and command lines and checks the options, the
 * refusals and the names looked up. Most tests go through the helper read, which builds a
 * settings_reader over a fake_environment and returns a reading holding the parsed result and the
 * lookups in order. Refusals are compared as whole sentences, so the wording and the order of
 * checks are both pinned. A bad value often serves as a probe: if the run is not refused, the row
 * behind it was not read. Each case makes its own environment and reader, and no state passes
 * between tests.
 */
#include "runner/settings/run_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testing/fake_environment.h"

namespace docket {
namespace {

using intake_testing::fake_environment;

/// One reading of the settings, with the names it consulted in order.
struct reading {
  // Holds either the run_options or a parse_error; the two accessors below pick one of them.
  parsed_command_line parsed;
  std::vector<std::string> consulted;

  // std::get throws std::bad_variant_access when the reading was refused, so tests that need clear
  // failures assert on refusal() first.
  const run_options& options() const { return std::get<run_options>(parsed); }
  // Gives a plain string in every case, so one EXPECT_EQ covers both outcomes. An error without
  // refused_at gets a prefix, which keeps a command-line error from passing for the refusal of a
  // variable.
  std::string refusal() const {
    const auto* error = std::get_if<parse_error>(&parsed);
    if (!error) return "(no refusal)";
    return error->refused_at ? error->message : "(not a variable's refusal) " + error->message;
  }
};

// Both parameters are taken by value because the body changes them: the program name goes in front
// of the arguments, and the variables are moved into the lookup.
reading read(std::vector<std::string> arguments, fake_environment variables) {
  arguments.insert(arguments.begin(), "suite");
  reading result;
  std::vector<os::environment_variable> listed;
  // The listing must be copied out before the next statement moves the variables away; otherwise
  // the check for misspelled names would see an emptied environment.
  for (const auto& [name, value] : variables) listed.push_back({name, value});
  const os::path_lookup environment = intake_testing::lookup_in(std::move(variables));
  const settings_reader reader(
      [&](std::string_view name) {
        // The name is noted before the lookup, so a variable that is unset still counts as
        // consulted. The listing callback notes nothing, so the search for slips leaves no trace
        // here.
        result.consulted.emplace_back(name);
        return environment(name);
      },
      [&] { return listed; });
  result.parsed = read_run_settings(arguments, reader);
  return result;
}

bool consulted(const reading& read, std::string_view name) {
  return std::find(read.consulted.begin(), read.consulted.end(), name) != read.consulted.end();
}

// The table is checked for duplicates first, each name being counted among those before it. Then
// every name gathered from the readings must be in the table. The check runs one way: a row that
// no reading touches does not fail it.
TEST(run_settings, every_name_read_on_any_path_is_a_row_of_the_table_once) {
  std::vector<std::string_view> names;
  for (const std::string_view name : runner_variable_names) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    names.push_back(name);
  }
  // Command lines that between them open every gate, each read with -Z allowed, and again in
  // an environment that opens the gates of the variables themselves (shuffling, Bazel's pair).
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {"--list"},
      {"--help"},
      {"--test-threads", "2"},
      {"-Zunstable-options", "--shuffle"},
      {"-Zunstable-options", "--shuffle", "--shuffle-seed", "3"},
      {"-Zunstable-options", "--report-time"},
      {"-Zunstable-options", "--ensure-time", "--list"},
      {"-Zunstable-options", "--fail-fast", "--format", "json", "--nocapture"},
  };
  // Index 1 fits a total of 2, so the shard pair is accepted and the reading goes on to the rows
  // after it.
  const fake_environment opening = {{"DOCKET_UNSTABLE", "1"},
                                    {"DOCKET_SHUFFLE", "1"},
                                    {"TEST_TOTAL_SHARDS", "2"},
                                    {"TEST_SHARD_INDEX", "1"},
                                    {"TEST_RANDOM_SEED", "9"}};
  std::vector<std::string> consulted;
  // Two environments times nine command lines make eighteen readings, whose lookups are pooled in
  // one list.
  for (const fake_environment& variables : {fake_environment{{"DOCKET_UNSTABLE", "1"}}, opening}) {
    for (const std::vector<std::string>& arguments : command_lines) {
      // back() on an empty vector is undefined, hence the separate label for the case without
      // arguments.
      const std::string shown = arguments.empty() ? "(none)" : arguments.back();
      // Declared outside the macro, which runs its statement in a scope of its own, so that the
      // lines below can use the result.
      reading run;
      ASSERT_NO_THROW(run = read(arguments, variables)) << shown;
      // A refusal could end the reading early and leave later rows out of the pool, which would
      // weaken the checks below without failing them.
      EXPECT_EQ(run.refusal(), "(no refusal)") << shown;
      consulted.insert(consulted.end(), run.consulted.begin(), run.consulted.end());
    }
  }
  // And the two read before the command line, at start.
  const settings_reader reader([&](std::string_view name) {
    // Noting the name is enough here, so the lookup hands back a default setting and both results
    // are dropped.
    consulted.emplace_back(name);
    return os::path_setting{};
  });
  (void)backtrace_setting(reader);
  (void)infrastructure_failure_setting(reader);
  for (const std::string& name : consulted) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The gates were opened: the rows behind them were read.
  for (const std::string_view gated : {"DOCKET_TIME_DOC", "TEST_RANDOM_SEED", "TEST_SHARD_INDEX",
                                       "DOCKET_THREADS", "TERMINFO_DIRS"}) {
    EXPECT_NE(std::find(consulted.begin(), consulted.end(), gated), consulted.end()) << gated;
  }
}

// In UTF-8 the byte E9 opens a three-byte sequence, and here nothing follows it, so the value is
// not valid text. A word row would read it as absent, while TERMINFO is a bytes row and must come
// through unchanged. UNRELATED shows that a name outside the table disturbs nothing.
TEST(run_settings, the_environment_fills_the_options_of_a_run) {
  const reading run = read({"given"}, {{"TESTBRIDGE_TEST_ONLY", "bazel_filter"},
                                       {"TEST_TOTAL_SHARDS", "3"},
                                       {"TEST_SHARD_INDEX", "1"},
                                       {"XML_OUTPUT_FILE", "out.xml"},
                                       {"DOCKET_JSON_FILE", "out.json"},
                                       {"TEST_SHARD_STATUS_FILE", "status"},
                                       {"TEST_PREMATURE_EXIT_FILE", "premature"},
                                       {"DOCKET_THREADS", "5"},
                                       {"DOCKET_WORKER_STACK", "65536"},
                                       {"TERM", "xterm"},
                                       {"TERMINFO", "caf\xE9"},
                                       {"UNRELATED", "x"}});
  ASSERT_EQ(run.refusal(), "(no refusal)");
  // A reference into run, which therefore has to stay alive to the end of the test.
  const run_options& options = run.options();
  // Order matters: the filter from the command line comes first and Bazel's is appended after it.
  EXPECT_EQ(options.filters, (std::vector<std::string>{"given", "bazel_filter"}));
  ASSERT_TRUE(options.part);
  EXPECT_EQ(options.part->index, 1u);
  EXPECT_EQ(options.part->count, 3u);
  // The size is asserted before indexing, because reading past the end would be undefined. The XML
  // file is expected first and the JSON file second.
  ASSERT_EQ(options.report_files.size(), 2u);
  EXPECT_EQ(options.report_files[0].path, "out.xml");
  EXPECT_EQ(options.report_files[1].format, report_format::json);
  EXPECT_EQ(options.shard_status_path, "status");
  EXPECT_EQ(options.premature_exit_path, "premature");
  EXPECT_EQ(options.worker_threads, 5u);
  EXPECT_EQ(options.worker_stack, 65536u);
  // A folder variable keeps its bytes; a word is text.
  EXPECT_EQ(options.terminal, (terminal_variables{{"TERM", "xterm"}, {"TERMINFO", "caf\xE9"}}));
}

// The values are chosen to be refused if they are ever read, so each case has two signs that a row
// was skipped: no refusal, and no lookup of the name.
TEST(run_settings, conditional_rows_are_consulted_only_when_their_rule_asks) {
  const fake_environment bad_threads = {{"DOCKET_THREADS", "zero"}};
  // A listing runs no worker, and --test-threads wins: neither consults the variable.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{"--test-threads", "2"}}) {
    const reading run = read(arguments, bad_threads);
    EXPECT_EQ(run.refusal(), "(no refusal)") << arguments.front();
    EXPECT_FALSE(consulted(run, "DOCKET_THREADS")) << arguments.front();
  }
  // The counterpart of the loop above: with no arguments the same environment is refused, which
  // proves that the value really is bad and that the loop was a real test.
  EXPECT_EQ(read({}, bad_threads).refusal(),
            "DOCKET_THREADS is `zero`, should be a positive integer.");

  // Help reads nothing.
  EXPECT_TRUE(read({"--help"}, bad_threads).consulted.empty());

  // Without -Z the gate stays shut and the shuffle rows are not consulted.
  const reading ungated = read({}, {{"DOCKET_SHUFFLE_SEED", "x"}, {"DOCKET_UNSTABLE", "1"}});
  // The seed `x` is no number and would be refused if it were read, so this already shows that the
  // row was passed over even though DOCKET_UNSTABLE is set.
  EXPECT_EQ(ungated.refusal(), "(no refusal)");
  EXPECT_FALSE(consulted(ungated, "DOCKET_UNSTABLE"));
  EXPECT_FALSE(consulted(ungated, "DOCKET_SHUFFLE_SEED"));

  // A stack size that is not a number falls back in silence.
  EXPECT_EQ(read({}, {{"DOCKET_WORKER_STACK", "big"}}).options().worker_stack,
            default_worker_stack);
}

// All the faults are present at once, and each round expects the refusal of the earliest one left,
// then removes that variable to uncover the next. Changing the order of checks in
// read_run_settings breaks this test.
TEST(run_settings, refusals_come_in_a_fixed_order_and_name_their_variable) {
  // The index is 0 beside a total of 0, so the first refusal can be put down to the total alone.
  fake_environment variables = {{"DOCKET_TOTAL_SHARDS", "0"},     {"DOCKET_SHARD_INDEX", "0"},
                                {"DOCKET_JUNIT_FILE", ""},        {"TEST_SHARD_STATUS_FILE", ""},
                                {"TEST_PREMATURE_EXIT_FILE", ""}, {"DOCKET_THREADS", "0"}};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DOCKET_TOTAL_SHARDS", "DOCKET_TOTAL_SHARDS is `0`, should be a positive integer."},
      {"DOCKET_JUNIT_FILE", "DOCKET_JUNIT_FILE is ``, should be the path of a file to write."},
      {"TEST_SHARD_STATUS_FILE",
       "TEST_SHARD_STATUS_FILE is ``, should be the path of a file to create."},
      {"TEST_PREMATURE_EXIT_FILE",
       "TEST_PREMATURE_EXIT_FILE is ``, should be the path of a file to create."},
      {"DOCKET_THREADS", "DOCKET_THREADS is `0`, should be a positive integer."},
  };
  for (const auto& [variable, message] : expected) {
    EXPECT_EQ(read({}, variables).refusal(), message);
    variables.erase(variable);
    // The shard rows form a pair, so the index goes with its total and the next round does not
    // start with half a pair. Of the six variables four are then left, one for each remaining
    // round.
    if (variable == "DOCKET_TOTAL_SHARDS") variables.erase("DOCKET_SHARD_INDEX");
  }
  // By now every variable has been erased, so this reads an empty environment.
  EXPECT_EQ(read({}, variables).refusal(), "(no refusal)");
}

// Covers wrong letter case, one wrong letter, a missing ending, and wrong case together with an
// extra letter. The second sample sets the right name as well, and the slip is refused all the
// same.
TEST(run_settings, a_slip_of_a_rows_name_is_refused_naming_both_spellings) {
  struct sample {
    fake_environment variables;
    std::string refusal;
    bool letter_case_only = false;  ///< no slip where names ignore letter case
  };
  // docket_time_units is not marked letter_case_only: even with case ignored, its final S keeps it
  // apart from DOCKET_TIME_UNIT, so the refusal is expected on Windows too.
  const sample samples[] = {
      {{{"docket_threads", "4"}},
       "docket_threads is `4`, should be spelled DOCKET_THREADS, the name that is read.",
       true},
      {{{"Docket_Json_File", "r.json"}, {"DOCKET_JSON_FILE", "s.json"}},
       "Docket_Json_File is `r.json`, should be spelled DOCKET_JSON_FILE, the name that is "
       "read.",
       true},
      {{{"DOCKET_THREADZ", "4"}},
       "DOCKET_THREADZ is `4`, should be spelled DOCKET_THREADS, the name that is read."},
      {{{"DOCKET_JUNIT", "x.xml"}},
       "DOCKET_JUNIT is `x.xml`, should be spelled DOCKET_JUNIT_FILE, the name that is read."},
      {{{"docket_time_units", "1,2"}},
       "docket_time_units is `1,2`, should be spelled DOCKET_TIME_UNIT, the name that is read."},
      // Only the two families are looked at, and only names close to a row's.
      {{{"term", "xterm"}, {"DOCKET_UNKNOWN", "1"}, {"DOCKET_", "1"}, {"DOCKET_THREADS", "2"}},
       "(no refusal)"},
  };
  for (const sample& entry : samples) {
    // A listing is enough, since the search for slips is not limited to runs, and it keeps the
    // rows read for a run alone out of the result.
    const std::string refusal = read({"--list"}, entry.variables).refusal();
#ifdef _WIN32
    // The exact sentence cannot be expected here, so the check is narrowed to the absence of the
    // spelling refusal, and the comparison below is skipped.
    if (entry.letter_case_only) {
      // Names ignore letter case there: each spelling is the row's own variable.
      EXPECT_EQ(refusal.find("should be spelled"), std::string::npos) << refusal;
      continue;
    }
#endif
    EXPECT_EQ(refusal, entry.refusal) << entry.variables.begin()->first;
  }
}

TEST(run_settings, a_bazel_file_that_names_no_path_is_refused_as_the_others_are) {
  for (const std::string_view variable : {"TEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE"}) {
    // Builds its own lookup to return the kind not_a_path for one variable and an unset value for
    // the others, so any refusal must come from that variable.
    const settings_reader reader([variable](std::string_view name) -> os::path_setting {
      if (name == variable) return {os::path_setting_kind::not_a_path, {}};
      return {};
    });
    // The program name is given by hand because the helper read is not used.
    const parsed_command_line parsed = read_run_settings({"suite", "--list"}, reader);
    const auto* error = std::get_if<parse_error>(&parsed);
    ASSERT_NE(error, nullptr) << variable;
    EXPECT_TRUE(error->refused_at.has_value());
    // With no text to quote, the sentence says that the value is not valid text instead of showing
    // it between backquotes.
    EXPECT_EQ(error->message, std::string(variable) +
                                  " is set to a value that is not valid text, should be the path "
                                  "of a file to create; set it to a path the system can convert, "
                                  "or unset it.");
  }
}

TEST(run_settings, bazel_fail_fast_is_fail_fast_without_the_gate) {
  struct sample {
    std::optional<std::string> value;
    bool fail_fast;
  };
  for (const sample& entry : {sample{std::nullopt, false}, sample{"0", false}, sample{"1", true}}) {
    fake_environment variables;
    // An unset variable is left out of the map rather than stored as empty, because an empty value
    // is a different case and is refused below.
    if (entry.value) variables["TESTBRIDGE_TEST_RUNNER_FAIL_FAST"] = *entry.value;
    const reading run = read({}, variables);
    ASSERT_EQ(run.refusal(), "(no refusal)") << entry.value.value_or("unset");
    EXPECT_EQ(run.options().fail_fast, entry.fail_fast) << entry.value.value_or("unset");
  }
  // The gated option still works beside it, and "0" does not turn it off.
  EXPECT_TRUE(read({"-Zunstable-options", "--fail-fast"},
                   {{"DOCKET_UNSTABLE", "1"}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}})
                  .options()
                  .fail_fast);
  // Any other value is refused, for a listing too, before anything is listed.
  for (const std::string value : {"", "2", "true", " 1", "01"}) {
    // The value is compared as text and not as a number, so ` 1` and `01` are refused although
    // both could be taken for 1.
    EXPECT_EQ(read({"--list"}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", value}}).refusal(),
              "TESTBRIDGE_TEST_RUNNER_FAIL_FAST is `" + value + "`, should be 1 or 0.");
  }
}

// The three sources carry different seeds, 3 from the option, 5 from DOCKET_SHUFFLE_SEED and 7
// from Bazel, so the resulting number tells which one won.
TEST(run_settings, the_shuffle_seed_comes_from_the_option_then_ours_then_bazels) {
  struct sample {
    std::vector<std::string> arguments;
    fake_environment variables;
    std::optional<std::uint64_t> seed;
  };
  const std::vector<std::string> shuffling = {"-Zunstable-options", "--shuffle"};
  const sample samples[] = {
      {shuffling, {{"TEST_RANDOM_SEED", "7"}}, 7},
      {shuffling, {{"TEST_RANDOM_SEED", "7"}, {"DOCKET_SHUFFLE_SEED", "5"}}, 5},
      {{"-Zunstable-options", "--shuffle", "--shuffle-seed", "3"},
       {{"TEST_RANDOM_SEED", "7"}, {"DOCKET_SHUFFLE_SEED", "5"}},
       3},
      {{"-Zunstable-options"}, {{"TEST_RANDOM_SEED", "7"}, {"DOCKET_SHUFFLE", "1"}}, 7},
      // Bazel's seed never turns shuffling on: without it, the seed is not read at all.
      {{"-Zunstable-options"}, {{"TEST_RANDOM_SEED", "7"}}, std::nullopt},
      {{}, {{"TEST_RANDOM_SEED", "7"}, {"DOCKET_SHUFFLE", "1"}}, std::nullopt},
      {{}, {{"TEST_RANDOM_SEED", "not a number"}}, std::nullopt},
  };
  for (const sample& entry : samples) {
    fake_environment variables = entry.variables;
    // Set for every sample, so whether the gate opens depends on -Zunstable-options among the
    // arguments alone.
    variables["DOCKET_UNSTABLE"] = "1";
    const reading run = read(entry.arguments, variables);
    ASSERT_EQ(run.refusal(), "(no refusal)") << entry.arguments.size();
    EXPECT_EQ(run.options().shuffle_seed, entry.seed) << entry.arguments.size();
    // An absent seed could also come from a value read and dropped; the lookup record rules that
    // out.
    if (!entry.seed) {
      EXPECT_FALSE(consulted(run, "TEST_RANDOM_SEED"));
    }
  }
  // Once shuffling is on, the same kind of bad seed that was ignored above is refused.
  EXPECT_EQ(read(shuffling, {{"DOCKET_UNSTABLE", "1"}, {"TEST_RANDOM_SEED", "x"}}).refusal(),
            "TEST_RANDOM_SEED is `x`, should be a number.");
}

}  // namespace
}  // namespace docket

namespace docket {
namespace {

// The samples also pin the defaults: retries alone leave repeat at 1, repeat alone leaves retries
// at 0, and without DOCKET_FLAKY the verdict is fail.
TEST(run_settings, attempts_come_from_the_repeat_and_retry_counts_with_the_flaky_verdict) {
  struct sample {
    fake_environment variables;
    std::optional<attempt_policy> policy;
  };
  const sample samples[] = {
      {{}, std::nullopt},
      // The verdict alone asks for no attempts, though it is read (and so checked).
      {{{"DOCKET_FLAKY", "pass"}}, std::nullopt},
      {{{"DOCKET_REPEAT", "20"}}, attempt_policy{20, 0, flaky_verdict::fail}},
      {{{"DOCKET_RETRIES", "2"}, {"DOCKET_FLAKY", "pass"}},
       attempt_policy{1, 2, flaky_verdict::pass}},
      {{{"DOCKET_REPEAT", "3"}, {"DOCKET_RETRIES", "1"}, {"DOCKET_FLAKY", "fail"}},
       attempt_policy{3, 1, flaky_verdict::fail}},
  };
  for (const sample& entry : samples) {
    const reading run = read({}, entry.variables);
    ASSERT_EQ(run.refusal(), "(no refusal)");
    const std::optional<attempt_policy>& got = run.options().attempts;
    // Asserted before the fields are compared, so that entry.policy is known to hold a value
    // wherever got does.
    ASSERT_EQ(got.has_value(), entry.policy.has_value());
    if (!got) continue;
    EXPECT_EQ(got->repeat, entry.policy->repeat);
    EXPECT_EQ(got->retries, entry.policy->retries);
    EXPECT_EQ(got->flaky, entry.policy->flaky);
  }
}

// `2x` and `1.5` show that a leading number is not enough, and `PASS` that letter case counts. The
// twenty nines exceed 18446744073709551615, the largest 64-bit unsigned value, and must be refused
// rather than wrapped. The bad verdicts are refused even with neither count set.
TEST(run_settings, a_bad_repeat_retry_count_or_verdict_is_refused_by_name) {
  struct sample {
    const char* name;
    const char* value;
    const char* should_be;
  };
  const sample samples[] = {
      {"DOCKET_REPEAT", "0", "a positive integer"},
      {"DOCKET_REPEAT", "-1", "a positive integer"},
      {"DOCKET_REPEAT", "2x", "a positive integer"},
      {"DOCKET_REPEAT", "", "a positive integer"},
      {"DOCKET_RETRIES", "1.5", "a positive integer"},
      {"DOCKET_RETRIES", "99999999999999999999", "a positive integer"},
      {"DOCKET_FLAKY", "yes", "fail or pass"},
      {"DOCKET_FLAKY", "PASS", "fail or pass"},
  };
  for (const sample& entry : samples) {
    EXPECT_EQ(
        read({}, {{entry.name, entry.value}}).refusal(),
        std::string(entry.name) + " is `" + entry.value + "`, should be " + entry.should_be + ".");
  }
  // A listing runs no case, so it reads none of them.
  EXPECT_EQ(read({"--list"}, {{"DOCKET_REPEAT", "0"}}).refusal(), "(no refusal)");
}

}  // namespace
}  // namespace docket
