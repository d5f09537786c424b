// The suite's table read through a stand-in environment.

#include "support/suite_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/fake_environment.h"

namespace intake {
namespace {

using intake_testing::fake_environment;

/// The suite's settings read from `variables` alone.
docket::settings_result<suite_settings> read(const fake_environment& variables) {
  std::vector<os::environment_variable> listed;
  for (const auto& [name, value] : variables) listed.push_back({name, value});
  return read_suite_settings(
      suite_settings_reader(intake_testing::lookup_in(variables), [listed] { return listed; }));
}

std::string refusal(const fake_environment& variables) {
  auto read_back = read(variables);
  return read_back ? "(no refusal)" : read_back.failure().message;
}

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
    if (entry.keep) variables["INTAKE_KEEP_HOMES"] = *entry.keep;
    if (entry.outputs) variables["TEST_UNDECLARED_OUTPUTS_DIR"] = *entry.outputs;
    auto settings = read(variables);
    ASSERT_TRUE(settings.ok()) << settings.failure().message;
    EXPECT_EQ(settings->homes.policy, entry.policy);
    EXPECT_EQ(settings->homes.destination, entry.destination);
  }
}

TEST(suite_settings, every_refusal_has_the_one_form_and_a_bad_tool_is_left_to_the_cases) {
  const std::string launcher(suite_settings_reader().row(suite_variable::launcher).name);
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
  };
  for (const auto& [variables, expected] : samples) {
    EXPECT_EQ(refusal(variables), expected) << variables.begin()->first;
  }
  auto settings = read({{"INTAKE_TOOL_vell", ""}});
  ASSERT_TRUE(settings.ok());
  ASSERT_FALSE(settings->tool.named.ok());
  EXPECT_EQ(settings->tool.named.failure().message,
            "INTAKE_TOOL_vell is ``, should be the path of the tool to start.");
}

TEST(suite_settings, the_tool_its_launcher_and_the_other_tools_named) {
  const std::string launcher(suite_settings_reader().row(suite_variable::launcher).name);
  auto settings = read({{"INTAKE_TOOL_vell", "/v"},
                        {"INTAKE_TOOL_alpha", "/a"},
                        {"INTAKE_TOOL_", "/nothing"},
                        {launcher, "run  -x"},
                        {"TEST_TMPDIR", "/scratch"}});
  ASSERT_TRUE(settings.ok()) << settings.failure().message;
  EXPECT_EQ(settings->tool.named.value(), std::optional<std::string>("/v"));
  EXPECT_EQ(settings->tool.named_tools, (std::vector<std::string>{"alpha", "vell"}));
  EXPECT_EQ(settings->tool.launcher, (std::vector<std::string>{"run", "", "-x"}));
  EXPECT_EQ(settings->homes.scratch, "/scratch");
}

TEST(suite_settings, a_name_that_differs_from_a_row_in_letter_case_only_is_refused) {
  const std::pair<fake_environment, std::string> samples[] = {
      {{{"INTAKE_TOOL_VELL", "/nonexistent"}},
       "INTAKE_TOOL_VELL is `/nonexistent`, should be spelled INTAKE_TOOL_vell, the name that is "
       "read."},
      {{{"Intake_Keep_Homes", "all"}},
       "Intake_Keep_Homes is `all`, should be spelled INTAKE_KEEP_HOMES, the name that is read."},
      // Other INTAKE_ names, and names of other prefixes, are not the suite's to judge.
      {{{"INTAKE_FOO", "1"}, {"intake_tool_other", "/x"}, {"test_tmpdir", "/t"}}, "(no refusal)"},
  };
  for (const auto& [variables, expected] : samples) {
#ifdef _WIN32
    EXPECT_EQ(refusal(variables).find("should be spelled"), std::string::npos);
#else
    EXPECT_EQ(refusal(variables), expected) << variables.begin()->first;
#endif
  }
}

}  // namespace
}  // namespace intake
