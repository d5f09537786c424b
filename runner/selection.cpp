/*
 * Builds the list of planned cases in one pass over the table, dropping an entry at the first rule
 * that rejects it; filters and skips share one substring-or-equal match.
 */
#include "runner/selection.h"

#include <algorithm>
#include <string>

namespace docket {

namespace {

bool any_matches(const std::vector<std::string>& filters, std::string_view name, bool exact) {
  return std::any_of(filters.begin(), filters.end(), [&](const std::string& filter) {
    return filter_matches(filter, name, exact);
  });
}

}  // namespace

bool filter_matches(std::string_view filter, std::string_view name, bool exact) {
  return exact ? filter == name : name.find(filter) != std::string_view::npos;
}

std::vector<planned_case> select_cases(const run_options& options,
                                       std::span<const case_record> table) {
  std::vector<planned_case> selected;
  for (const case_record& entry : table) {
    // The emptiness test comes first because any_matches is false for an empty list, which would
    // otherwise reject each entry.
    if (!options.filters.empty() &&
        !any_matches(options.filters, entry.name, options.exact_filters)) {
      continue;
    }
    if (any_matches(options.skip_filters, entry.name, options.exact_filters)) continue;
    if (options.exclude_abort_expected && entry.abort_expectation != expectation::none) continue;
    bool reported_ignored = false;
    // The continue under `only` advances the table loop, dropping unmarked entries. A marked entry
    // kept by `include` or `only` has ignored false.
    switch (options.ignored_cases) {
      case ignored_mode::exclude:
        reported_ignored = entry.ignore;
        break;
      case ignored_mode::include:
        break;
      case ignored_mode::only:
        if (!entry.ignore) continue;
        break;
    }
    selected.push_back(planned_case{
        .record = entry,
        .ignored = reported_ignored,
        .measured = entry.benchmark && options.run_benchmarks,
    });
  }
  return selected;
}

}  // namespace docket
