// Fuzzes the name-slip check over the runner's table and a table of the suite's shape. The input
// is split at NUL bytes; a piece of the form NAME=value sets that variable, and two other pieces,
// when there are, are compared by the edit count against a plain count of every edit.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/input_pieces.h"
#include "runner/settings/near_miss.h"
#include "runner/settings/settings_variables.h"

namespace {

constexpr std::array<std::string_view, 7> suite_names{
    "INTAKE_TOOL_vell",
    "INTAKE_TARGET_X86_64_UNKNOWN_LINUX_GNU_RUNNER",
    "INTAKE_KEEP_HOMES",
    "TEST_TMPDIR",
    "INTAKE_LAUNCH_TIMEOUT",
    "TMPDIR",
    "PATH"};
constexpr std::array<docket::table_names, 2> tables{docket::runner_variable_names, suite_names};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The edits between `a` and `b`, ignoring letter case, by the whole table: no bound, no early
/// end. A swap of neighbours is one edit.
std::size_t every_edit(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) table[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) table[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      table[i][j] =
          std::min({table[i - 1][j] + 1, table[i][j - 1] + 1, table[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        table[i][j] = std::min(table[i][j], table[i - 2][j - 2] + 1);
      }
    }
  }
  return table[a.size()][b.size()];
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

bool is_a_name_of_the_tables(std::string_view name) {
  return std::any_of(tables.begin(), tables.end(), [name](docket::table_names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fuzz::input_pieces pieces = fuzz::split_input(input, [](std::string_view) { return true; });

  // The bounded count agrees with the whole table, up to its bound.
  if (pieces.others.size() >= 2 && pieces.others[0].size() <= 64 && pieces.others[1].size() <= 64) {
    const std::string_view a = pieces.others[0];
    const std::string_view b = pieces.others[1];
    const std::size_t whole = every_edit(a, b);
    for (const std::size_t most :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      fuzz::require(docket::edits_between(a, b, most) == std::min(whole, most + 1),
                    "the bounded edit count differs from the whole table's");
    }
  }

  std::vector<os::environment_variable> set;
  for (const auto& [name, value] : pieces.variables) set.push_back({name, value});
  const std::optional<docket::name_slip> slip = docket::find_name_slip(set, tables);
  if (!slip) return 0;
  const std::string_view name = slip->set->name;
  fuzz::require(slip->set >= set.data() && slip->set < set.data() + set.size(),
                "a slip that is no variable set");
  fuzz::require(starts_ignoring_case(name, "DOCKET_") || starts_ignoring_case(name, "INTAKE_"),
                "a slip outside the two families");
  fuzz::require(!is_a_name_of_the_tables(name), "a name that is read taken for a slip");
  fuzz::require(is_a_name_of_the_tables(slip->meant), "a slip of a name no table has");
  const std::string_view meant = slip->meant;
  const bool few_edits = every_edit(name, meant) <= 2;
  const bool prefix_or_extension =
      name.size() > 7 && (starts_ignoring_case(meant, name) || starts_ignoring_case(name, meant));
  fuzz::require(few_edits || prefix_or_extension, "a slip that is neither close nor a prefix");
  // No earlier variable is a slip: the first one is told.
  for (const os::environment_variable& earlier : set) {
    if (&earlier == slip->set) break;
    const std::array<os::environment_variable, 1> alone{earlier};
    fuzz::require(!docket::find_name_slip(alone, tables), "a later slip told before an earlier");
  }
  return 0;
}
