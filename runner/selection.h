#pragma once
// Choosing which entries of a case table a run or a listing takes.

#include <span>
#include <string_view>
#include <vector>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/planned_case.h"

namespace docket {

/// Whether a filter picks a name: equal bytes with `exact`, otherwise a contiguous run of
/// the name's bytes (so an empty filter picks every name unless `exact`).
bool filter_matches(std::string_view filter, std::string_view name, bool exact);

/// The entries the options select, in table order, each with what the options make of it:
/// ignored only while the ignored-cases mode leaves marked cases out, measured only when
/// benchmarks are run.
std::vector<planned_case> select_cases(const run_options& options,
                                       std::span<const case_record> table);

}  // namespace docket
