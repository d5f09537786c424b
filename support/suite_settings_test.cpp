// The suite's table read through a stand-in environment.

#include "support/suite_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "os/target.h"
#include "testing/fake_environment.h"
#include "testing/scratch_folder.h"

namespace intake {
namespace {

using intake_testing::fake_environment;

using namespace std::chrono_literals;

/// When the suite started, for the run deadlines read below.
const std::chrono::steady_clock::time_point suite_start{1h};

/// The suite's settings read from `variables` alone.
docket::settings_result<suite_settings> read(const fake_environment& variables) {
  // The reader gets the variables in two ways: a lookup for one name, and this list for the checks
  // that must see names nobody asks for, such as misspelled ones. The lambda holds its own copy of
  // the list, so it does not depend on this function's locals.
  std::vector<os::environment_variable> listed;
  for (const auto& [name, value] : variables) listed.push_back({name, value});
  // A fixed start, in place of the default of the current time, lets the deadline tests compare
  // exact durations.
  return read_suite_settings(
      docket::settings_reader(intake_testing::lookup_in(variables), [listed] { return listed; }),
      suite_start);
}

// Gives accepted environments a text of their own, so a table can hold accepted and refused
// samples side by side.
std::string refusal(const fake_environment& variables) {
  auto read_back = read(variables);
  return read_back ? "(no refusal)" : read_back.failure().message;
}

// Crosses the keep word with the outputs folder. A destination is expected only where homes are
// kept and the folder is set; without the folder, kept homes stay where they were made.
TEST(suite_settings, the_keep_policy_and_where_kept_homes_go) {
  struct row {
    std::optional<std::string> keep;
    std::optional<std::string> outputs;
    keep_policy policy;
    std::optional<std::string> destination;
  };
  const row rows[] = {
      {std::nullopt, std::nullopt, keep_policy::none, std::nullopt},
      {"", std::nullopt, keep_policy::none, std::nullopt},
      {"failed", std::nullopt, keep_policy::failed, std::nullopt},
      {"all", std::nullopt, keep_policy::all, std::nullopt},
      {std::nullopt, "/out", keep_policy::failed, "/out"},
      {"none", "/out", keep_policy::none, std::nullopt},
      // Not kept, so the folder is not used: nothing to refuse.
      {"none", "", keep_policy::none, std::nullopt},
      {"all", "/out", keep_policy::all, "/out"},
  };
  for (const row& entry : rows) {
    SCOPED_TRACE(entry.keep.value_or("(unset)") + " / " + entry.outputs.value_or("(unset)"));
    fake_environment variables;
    // An absent entry leaves the variable out, while "" sets it to nothing. The two must stay
    // apart, because an outputs folder that is set but empty still marks a Bazel run.
    if (entry.keep) variables["INTAKE_KEEP_HOMES"] = *entry.keep;
    if (entry.outputs) variables["TEST_UNDECLARED_OUTPUTS_DIR"] = *entry.outputs;
    auto settings = read(variables);
    // Stops the test on a refusal, since the lines below open the value.
    ASSERT_TRUE(settings.ok()) << settings.failure().message;
    EXPECT_EQ(settings->homes.policy, entry.policy);
    EXPECT_EQ(settings->homes.destination, entry.destination);
  }
}

// Each sample sets one variable, so the refusal can only come from that one and the order in which
// variables are read plays no part. The timeout samples cover zero, a sign, a fraction, a unit, a
// leading space and a number too large for 64 bits.
TEST(suite_settings, every_refusal_has_the_one_form_and_a_bad_tool_is_left_to_the_cases) {
  // The launcher variable's name depends on the target the suite is built for, so it is taken from
  // the table and not spelled out.
  const std::string launcher(suite_variables::launcher.name);
  const std::pair<fake_environment, std::string> samples[] = {
      {{{"INTAKE_KEEP_HOMES", "Failed"}},
       "INTAKE_KEEP_HOMES is `Failed`, should be failed, all or none."},
      {{{"INTAKE_KEEP_HOMES", "all "}},
       "INTAKE_KEEP_HOMES is `all `, should be failed, all or none."},
      {{{"TEST_UNDECLARED_OUTPUTS_DIR", ""}},
       "TEST_UNDECLARED_OUTPUTS_DIR is ``, should be the path of a folder to keep homes in."},
      {{{"TEST_TMPDIR", ""}},
       "TEST_TMPDIR is ``, should be the path of a folder to make homes in."},
      {{{launcher, ""}}, launcher + " is ``, should be the command line of a launcher."},
      {{{"INTAKE_TOOL_vell", ""}}, "(no refusal)"},
      {{{"INTAKE_LAUNCH_TIMEOUT", "0"}},
       "INTAKE_LAUNCH_TIMEOUT is `0`, should be a positive whole number of seconds."},
      {{{"INTAKE_LAUNCH_TIMEOUT", "-1"}},
       "INTAKE_LAUNCH_TIMEOUT is `-1`, should be a positive whole number of seconds."},
      {{{"INTAKE_LAUNCH_TIMEOUT", "1.5"}},
       "INTAKE_LAUNCH_TIMEOUT is `1.5`, should be a positive whole number of seconds."},
      {{{"INTAKE_LAUNCH_TIMEOUT", "5s"}},
       "INTAKE_LAUNCH_TIMEOUT is `5s`, should be a positive whole number of seconds."},
      {{{"INTAKE_LAUNCH_TIMEOUT", " 5"}},
       "INTAKE_LAUNCH_TIMEOUT is ` 5`, should be a positive whole number of seconds."},
      {{{"INTAKE_LAUNCH_TIMEOUT", "99999999999999999999"}},
       "INTAKE_LAUNCH_TIMEOUT is `99999999999999999999`, should be a positive whole number of "
       "seconds."},
      {{{"TEST_TIMEOUT", "short"}},
       "TEST_TIMEOUT is `short`, should be a positive whole number of seconds."},
  };
  for (const auto& [variables, expected] : samples) {
    EXPECT_EQ(refusal(variables), expected) << variables.begin()->first;
  }
  // The same empty tool path that counted as no refusal above is read again, to show that its
  // refusal is kept inside the settings with the usual wording.
  auto settings = read({{"INTAKE_TOOL_vell", ""}});
  ASSERT_TRUE(settings.ok());
  ASSERT_FALSE(settings->tool.named.ok());
  EXPECT_EQ(settings->tool.named.failure().message,
            "INTAKE_TOOL_vell is ``, should be the path of the tool to start.");
}

TEST(suite_settings, each_launch_has_its_limit_and_under_bazel_the_run_its_deadline) {
  struct row {
    std::optional<std::string> launch_timeout;
    std::optional<std::string> test_timeout;
    std::optional<std::chrono::seconds> per_launch;
    std::optional<std::chrono::milliseconds> deadline_after_start;
  };
  const row rows[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"5", std::nullopt, 5s, std::nullopt},
      // TEST_TIMEOUT less a tenth, and at least 2 s.
      {std::nullopt, "3", std::nullopt, 1s},
      {std::nullopt, "25", std::nullopt, 22500ms},
      {std::nullopt, "300", std::nullopt, 270s},
      // Nothing left after the margin: every launch is ended as it starts.
      {std::nullopt, "1", std::nullopt, 0s},
      // Both: each launch is ended at the earlier of the two.
      {"5", "300", 5s, 270s},
  };
  for (const row& entry : rows) {
    SCOPED_TRACE(entry.launch_timeout.value_or("(unset)") + " / " +
                 entry.test_timeout.value_or("(unset)"));
    fake_environment variables;
    if (entry.launch_timeout) variables["INTAKE_LAUNCH_TIMEOUT"] = *entry.launch_timeout;
    if (entry.test_timeout) variables["TEST_TIMEOUT"] = *entry.test_timeout;
    auto settings = read(variables);
    ASSERT_TRUE(settings.ok()) << settings.failure().message;
    EXPECT_EQ(settings->limits.per_launch, entry.per_launch);
    // Both must be present or both absent before the deadline is opened below.
    ASSERT_EQ(settings->limits.run_deadline.has_value(), entry.deadline_after_start.has_value());
    if (entry.deadline_after_start) {
      // The deadline is a point on the steady clock, so the start is taken off to get the duration
      // the row gives.
      EXPECT_EQ(*settings->limits.run_deadline - suite_start, *entry.deadline_after_start);
    }
  }
}

// Sets everything at once and checks that each value lands in its own field. The launcher has two
// spaces on purpose.
TEST(suite_settings, the_tool_its_launcher_and_the_other_tools_named) {
  const std::string launcher(suite_variables::launcher.name);
  auto settings = read({{"INTAKE_TOOL_vell", "/v"},
                        {"INTAKE_TOOL_alpha", "/a"},
                        {launcher, "run  -x"},
                        {"TEST_TMPDIR", "/scratch"},
                        {"TMPDIR", "/temporary"},
                        {"PATH", "/bin:/tools"}});
  ASSERT_TRUE(settings.ok()) << settings.failure().message;
  EXPECT_EQ(settings->tool.named.value(), std::optional<std::string>("/v"));
  // The tool under test is listed with the others, and `alpha` comes first although `vell` is
  // given first.
  EXPECT_EQ(settings->tool.named_tools, (std::vector<std::string>{"alpha", "vell"}));
  // The second space ends a word with nothing in it, so the empty word stays in the command line.
  EXPECT_EQ(settings->tool.launcher, (std::vector<std::string>{"run", "", "-x"}));
  EXPECT_EQ(settings->homes.scratch, "/scratch");
  // The system's variables, handed to the os layer through the homes and the launches.
  EXPECT_EQ(settings->homes.temporary_folder, "/temporary");
  EXPECT_EQ(settings->tool.search_path, "/bin:/tools");
}

// Covers slips of letter case, a letter too few or too many, and a name cut short, in the suite's
// table and the runner's. The last sample sets several foreign names at once and expects silence,
// so a single one taken for a slip fails it.
TEST(suite_settings, a_slip_of_a_name_of_either_table_is_refused_naming_both_spellings) {
  // The launcher's slip is built from the real name plus an `S`, so the sample holds for whichever
  // target the suite is built for.
  const std::string launcher(suite_variables::launcher.name);
  struct sample {
    fake_environment variables;
    std::string refusal;
    bool letter_case_only = false;  ///< no slip where names ignore letter case
  };
  const sample samples[] = {
      {{{"INTAKE_TOOL_VELL", "/nonexistent"}},
       "INTAKE_TOOL_VELL is `/nonexistent`, should be spelled INTAKE_TOOL_vell, the name that is "
       "read.",
       true},
      {{{"Intake_Keep_Homes", "all"}},
       "Intake_Keep_Homes is `all`, should be spelled INTAKE_KEEP_HOMES, the name that is read.",
       true},
      {{{"INTAKE_TOOL_vel", "./broken-vell"}},
       "INTAKE_TOOL_vel is `./broken-vell`, should be spelled INTAKE_TOOL_vell, the name that is "
       "read."},
      {{{"INTAKE_TOOL_", "/nothing"}},
       "INTAKE_TOOL_ is `/nothing`, should be spelled INTAKE_TOOL_vell, the name that is read."},
      {{{"INTAKE_KEEP_HOME", "failed"}},
       "INTAKE_KEEP_HOME is `failed`, should be spelled INTAKE_KEEP_HOMES, the name that is "
       "read."},
      {{{"INTAKE_LAUNCH_TIMEOUTS", "5"}},
       "INTAKE_LAUNCH_TIMEOUTS is `5`, should be spelled INTAKE_LAUNCH_TIMEOUT, the name that is "
       "read."},
      {{{launcher + "S", "wine"}},
       launcher + "S is `wine`, should be spelled " + launcher + ", the name that is read."},
      // The runner's names are the suite's to judge too: both are read in one process.
      {{{"DOCKET_JUNIT", "x.xml"}},
       "DOCKET_JUNIT is `x.xml`, should be spelled DOCKET_JUNIT_FILE, the name that is read."},
      // Other tools, other targets, other INTAKE_ names and names of other prefixes are not the
      // suite's to judge.
      {{{"INTAKE_FOO", "1"},
        {"INTAKE_TOOL_torv", "/t"},
        {"intake_tool_other", "/x"},
        {"INTAKE_TARGET_AARCH64_UNKNOWN_LINUX_GNU_RUNNER", "qemu-aarch64"},
        {"INTAKE_TARGET_X86_64_PC_WINDOWS_MSVC_RUNNER", "wine"},
        {"test_tmpdir", "/t"}},
       "(no refusal)"},
  };
  for (const sample& entry : samples) {
    const std::string refused = refusal(entry.variables);
#ifdef _WIN32
    // Windows ignores letter case in variable names, so there a name that differs only in case is
    // the right name and its value is simply read. Only the absence of the spelling message is
    // checked, not the whole result.
    if (entry.letter_case_only) {
      EXPECT_EQ(refused.find("should be spelled"), std::string::npos) << refused;
      continue;
    }
#endif
    EXPECT_EQ(refused, entry.refusal) << entry.variables.begin()->first;
  }
}

// Lays out folders that the search must pass over before the one it must pick, then checks the two
// ways of finding nothing.
TEST(suite_settings, the_gdb_is_the_first_one_on_path) {
  intake_testing::scratch_folder scratch("settings");
  const std::string gdb = "gdb" + std::string(os::executable_suffix());
  // The folder `missing` is deliberately not made: a PATH entry that does not exist must be
  // skipped without an error.
  for (const char* folder : {"empty", "first", "second"}) {
    ASSERT_TRUE(os::create_directory(scratch.at(folder)).ok());
  }
  // A folder named like the program is not a program.
  ASSERT_TRUE(os::create_directory(os::join_path(scratch.at("empty"), gdb)).ok());
  // Empty files are enough, because the search asks only for a regular file of the right name and
  // never starts it.
  ASSERT_TRUE(os::write_file(os::join_path(scratch.at("first"), gdb), "").ok());
  ASSERT_TRUE(os::write_file(os::join_path(scratch.at("second"), gdb), "").ok());
  // The same choice as in the search itself, so the list is split where it was joined.
  const char separator = os::path_separator == '\\' ? ';' : ':';

  fake_environment variables;
  // The search has to step over a folder that is not there and one where `gdb` is itself a folder,
  // then stop at `first` without going on to `second`.
  variables["PATH"] = scratch.at("missing") + separator + scratch.at("empty") + separator +
                      scratch.at("first") + separator + scratch.at("second");
  auto found = read(variables);
  ASSERT_TRUE(found.ok());
  // The result is the PATH entry joined with the file name, so it is compared with a path built in
  // the same way.
  EXPECT_EQ(found->limits.debugger, os::join_path(scratch.at("first"), gdb));

  // With only the folder named like the program on PATH, the search reaches the end of the list
  // and finds none.
  variables["PATH"] = scratch.at("empty");
  found = read(variables);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->limits.debugger, std::nullopt);
  // With no PATH at all the search has no list to go through; that too means no debugger, not a
  // refusal.
  found = read({});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->limits.debugger, std::nullopt);
}

}  // namespace
}  // namespace intake
