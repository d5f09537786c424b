#include "runner/settings/near_miss.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docket {
namespace {

/// Two small tables of the shapes the real ones have: a runner's and a suite's.
constexpr std::array<std::string_view, 4> runner_names{"DOCKET_THREADS", "DOCKET_SHUFFLE",
                                                       "DOCKET_SHUFFLE_SEED", "TERM"};
constexpr std::array<std::string_view, 3> suite_names{
    "INTAKE_TOOL_vell", "INTAKE_TARGET_ARMV7_UNKNOWN_LINUX_GNUEABI_RUNNER", "INTAKE_KEEP_HOMES"};
constexpr std::array<table_names, 2> tables{runner_names, suite_names};

/// The name meant by the first slip among `set`, or "(none)".
std::string meant(const std::vector<std::string>& set) {
  std::vector<os::environment_variable> variables;
  for (const std::string& name : set) variables.push_back({name, "1"});
  const std::optional<name_slip> slip = find_name_slip(variables, tables);
  if (!slip) return "(none)";
  return slip->set->name + " -> " + std::string(slip->meant);
}

TEST(name_slip, a_few_edits_a_prefix_or_an_extension_of_a_name_is_a_slip) {
  struct sample {
    std::string set;
    std::string_view meant;
  };
  const sample samples[] = {
      {"DOCKET_THREAD", "DOCKET_THREADS"},             // one removed
      {"DOCKET_THREADSS", "DOCKET_THREADS"},           // one added
      {"DOCKET_THRAEDS", "DOCKET_THREADS"},            // two neighbours swapped: one edit
      {"DOCKET_THREEDZ", "DOCKET_THREADS"},            // two changed
      {"INTAKE_TOOL_vel", "INTAKE_TOOL_vell"},         // the tool's name
      {"INTAKE_TOOL_", "INTAKE_TOOL_vell"},            // a prefix past the family's
      {"INTAKE_TOOL_vell_debug", "INTAKE_TOOL_vell"},  // an extension
      {"INTAKE_KEEP_HOME", "INTAKE_KEEP_HOMES"},
      {"intake_keep_hom", "INTAKE_KEEP_HOMES"},         // letter case is no edit
      {"DOCKET_SHUFFLE_SEEDS", "DOCKET_SHUFFLE_SEED"},  // the closest, not the first
      {"DOCKET_SHUFFLES", "DOCKET_SHUFFLE"},
      {"INTAKE_TARGET_ARMV7_UNKNOWN_LINUX_GNUEABI_RUNNERS",
       "INTAKE_TARGET_ARMV7_UNKNOWN_LINUX_GNUEABI_RUNNER"},
  };
  for (const sample& entry : samples) {
    EXPECT_EQ(meant({entry.set}), entry.set + " -> " + std::string(entry.meant));
  }
}

TEST(name_slip, names_read_other_families_other_tools_and_other_targets_are_no_slips) {
  for (const std::string set : {
           "DOCKET_THREADS", "DOCKET_SHUFFLE_SEED", "DOCKET_",
           "INTAKE_",                 // a family's prefix alone names nothing
           "DOCKET_THREADING_MODEL",  // too far, and no prefix of a name
           "INTAKE_TOOL_torv", "INTAKE_TOOL_other",
           "INTAKE_TARGET_AARCH64_UNKNOWN_LINUX_GNU_RUNNER",
           // Within two edits of the table's target, but another target's launcher.
           "INTAKE_TARGET_ARMV7_UNKNOWN_LINUX_GNUEABIHF_RUNNER", "TERMS", "DOCKERT_THREADS",
           "XDOCKET_THREADS",  // outside the two families
       }) {
    EXPECT_EQ(meant({set}), "(none)") << set;
  }
}

TEST(name_slip, a_letter_case_slip_is_one_only_where_names_keep_their_case) {
  const std::vector<std::string> slips = {"docket_threads", "INTAKE_TOOL_VELL",
                                          "INTAKE_TARGET_armv7_unknown_linux_gnueabi_RUNNER"};
  for (const std::string& set : slips) {
#ifdef _WIN32
    EXPECT_EQ(meant({set}), "(none)") << set;
#else
    EXPECT_NE(meant({set}), "(none)") << set;
#endif
  }
}

TEST(name_slip, the_first_slip_among_the_variables_set_is_the_one_told) {
  EXPECT_EQ(meant({"PATH", "INTAKE_TOOL_torv", "DOCKET_SHUFFEL", "INTAKE_TOOL_vel"}),
            "DOCKET_SHUFFEL -> DOCKET_SHUFFLE");
}

TEST(name_slip, edits_are_counted_up_to_one_past_the_most_wanted) {
  struct sample {
    std::string_view a, b;
    std::size_t edits;
  };
  const sample samples[] = {
      {"", "", 0},
      {"abc", "ABC", 0},
      {"abc", "acb", 1},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"abcdef", "badcfe", 3},
      {"abcdefgh", "hgfedcba", 3},
  };
  for (const sample& entry : samples) {
    EXPECT_EQ(edits_between(entry.a, entry.b, 2), entry.edits) << entry.a << " / " << entry.b;
    EXPECT_EQ(edits_between(entry.b, entry.a, 2), entry.edits) << entry.b << " / " << entry.a;
  }
  EXPECT_EQ(edits_between("kitten", "sitting", 5), 3u);
}

}  // namespace
}  // namespace docket
