// INTAKE_KEEP_HOMES and the undeclared-outputs folder, read through stand-in lookups.

#include "support/keep_homes_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace intake {
namespace {

// Checks the keep-homes setting against tables of variable values without touching the process
// environment. Each row gives the two variables, absent meaning unset, and the choice expected
// from them. setting_for builds both lookups over one map, so the text and path readings of a
// variable agree.
struct row {
  std::optional<std::string> keep;
  std::optional<std::string> outputs;
  keep_policy policy;
  std::optional<std::string> destination;
};

using variable_map = std::map<std::string, std::string, std::less<>>;

/// The setting read from `variables` alone.
os::basic_result<keep_homes_choice, keep_homes_refusal> setting_for(const variable_map& variables) {
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    // The map's transparent std::less<> lets a string_view be looked up without building a string.
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  auto paths = [&](std::string_view name) {
    auto value = lookup(name);
    // A default-made path_setting stands for unset, while a variable that is present but empty
    // still gives a path setting.
    return value ? os::path_setting{os::path_setting_kind::path, *value} : os::path_setting{};
  };
  return keep_homes_setting(lookup, paths);
}

TEST(keep_homes_setting, reads_the_policy_and_where_kept_homes_go) {
  const row rows[] = {
      {std::nullopt, std::nullopt, keep_policy::none, std::nullopt},
      {"", std::nullopt, keep_policy::none, std::nullopt},
      {"failed", std::nullopt, keep_policy::failed, std::nullopt},
      {"all", std::nullopt, keep_policy::all, std::nullopt},
      {std::nullopt, "/out", keep_policy::failed, "/out"},
      {"none", "/out", keep_policy::none, std::nullopt},
      {"all", "/out", keep_policy::all, "/out"},
  };
  for (const row& entry : rows) {
    SCOPED_TRACE(entry.keep.value_or("(unset)") + " / " + entry.outputs.value_or("(unset)"));
    variable_map variables;
    // An absent value is left out of the map, which keeps unset apart from set to empty text.
    if (entry.keep) variables["INTAKE_KEEP_HOMES"] = *entry.keep;
    if (entry.outputs) variables["TEST_UNDECLARED_OUTPUTS_DIR"] = *entry.outputs;
    auto choice = setting_for(variables);
    // Fatal, because a refusal has no choice to read below.
    ASSERT_TRUE(choice.ok()) << choice.failure().message;
    EXPECT_EQ(choice->policy, entry.policy);
    EXPECT_EQ(choice->destination, entry.destination);
  }
}

TEST(keep_homes_setting, refuses_other_values_and_an_empty_outputs_folder) {
  // The first two show that the match is exact, with no change of case and no trimming. In the
  // third the outputs variable alone makes the policy `failed`, so a folder is needed and the
  // empty one is refused.
  const variable_map cases[] = {
      {{"INTAKE_KEEP_HOMES", "Failed"}},
      {{"INTAKE_KEEP_HOMES", "all "}},
      {{"TEST_UNDECLARED_OUTPUTS_DIR", ""}},
  };
  const std::string expected[] = {
      "INTAKE_KEEP_HOMES is `Failed`, should be failed, all or none.",
      "INTAKE_KEEP_HOMES is `all `, should be failed, all or none.",
      "TEST_UNDECLARED_OUTPUTS_DIR is set but names no folder, so no home can be kept there.",
  };
  // The two arrays are matched by index, so an entry added to one needs its partner in the other.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& variables = cases[i];
    auto choice = setting_for(variables);
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.failure().message, expected[i]);
  }
}

}  // namespace
}  // namespace intake
