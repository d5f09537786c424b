#include "runner/settings/near_miss.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace docket {

namespace {

/// The families of the names the tables read; both prefixes are seven letters long.
constexpr std::array<std::string_view, 2> family_prefixes{"DOCKET_", "INTAKE_"};

/// The edits at which a name is still a slip.
constexpr std::size_t most_edits = 2;
/// What a prefix or an extension of a name counts as: after every slip of a few edits.
constexpr std::size_t prefix_score = most_edits + 1;

/// The launcher variables, one per target: a name of this shape names some target's launcher.
constexpr std::string_view launcher_prefix = "INTAKE_TARGET_";
constexpr std::string_view launcher_suffix = "_RUNNER";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

bool in_a_family(std::string_view name) {
  return std::any_of(
      family_prefixes.begin(), family_prefixes.end(),
      [name](std::string_view prefix) { return starts_ignoring_case(name, prefix); });
}

bool is_a_launcher_variable(std::string_view name) {
  return name.size() > launcher_prefix.size() + launcher_suffix.size() &&
         name.starts_with(launcher_prefix) && name.ends_with(launcher_suffix);
}

/// How far `set` is from `known`: its edits when they are few enough, prefix_score when one is
/// a prefix of the other past the family's prefix, nothing when it is no slip of `known`.
std::optional<std::size_t> slip_score(std::string_view set, std::string_view known) {
  const std::size_t edits = edits_between(set, known, most_edits);
  if (edits <= most_edits) return edits;
  const std::string_view shorter = set.size() < known.size() ? set : known;
  const std::string_view longer = set.size() < known.size() ? known : set;
  if (shorter.size() > family_prefixes.front().size() && starts_ignoring_case(longer, shorter)) {
    return prefix_score;
  }
  return std::nullopt;
}

}  // namespace

std::size_t edits_between(std::string_view a, std::string_view b, std::size_t most) {
  const std::size_t beyond = most + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return beyond;
  // Three rows of the table of edits between prefixes of `a` and of `b`: two back, one back and
  // this one, so that a swap of neighbours counts as one edit.
  std::vector<std::size_t> two_back(b.size() + 1);
  std::vector<std::size_t> one_back(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) one_back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t smallest = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      row[j] = std::min({one_back[j] + 1, row[j - 1] + 1, one_back[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        row[j] = std::min(row[j], two_back[j - 2] + 1);
      }
      smallest = std::min(smallest, row[j]);
    }
    // Every later count is at least the smallest of this row.
    if (smallest > most) return beyond;
    std::swap(two_back, one_back);
    std::swap(one_back, row);
  }
  return std::min(one_back[b.size()], beyond);
}

std::optional<name_slip> find_name_slip(std::span<const os::environment_variable> set,
                                        std::span<const table_names> tables) {
  for (const os::environment_variable& variable : set) {
    const std::string_view name = variable.name;
    if (!in_a_family(name)) continue;
    const bool read_itself = std::any_of(tables.begin(), tables.end(), [name](table_names names) {
      return std::any_of(names.begin(), names.end(), [name](std::string_view known) {
        return os::same_variable_name(name, known);
      });
    });
    if (read_itself) continue;
    std::optional<std::size_t> best;
    std::string_view meant;
    for (const table_names names : tables) {
      for (const std::string_view known : names) {
        const std::optional<std::size_t> score = slip_score(name, known);
        if (!score || (best && *best <= *score)) continue;
        // Another target's launcher is that target's, unless it is ours in another letter case.
        if (*score != 0 && is_a_launcher_variable(name)) continue;
        best = score;
        meant = known;
      }
    }
    if (best) return name_slip{&variable, meant};
  }
  return std::nullopt;
}

}  // namespace docket
