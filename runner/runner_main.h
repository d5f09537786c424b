#pragma once
// The runner's entry: from the process arguments and a case table to an exit status.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/records/case_record.h"
#include "runner/run_end.h"
#include "runner/settings/parse_error.h"

namespace docket {

/// A setting that the suite reads for itself, outside the runner's table: returns why its value
/// is refused, with the place that refuses it, or nothing when the value is accepted.
using suite_setting_check = std::optional<parse_error> (*)();

/// Parses the arguments and runs or lists the cases of `table` (borrowed, read-only). Once the
/// command line is read and help handled, before anything is listed or run, each of
/// `suite_checks` is asked in turn; the first refusal stops the suite as a refused settings
/// variable does. Returns only when help was asked for and written; every run, listing and
/// refusal ends the process through end_run (runner/run_end.h), with `places` as they are then
/// (the premature-exit marker is added once it is placed).
void runner_main(std::vector<std::string> arguments, std::span<const case_record> table,
                 std::span<const suite_setting_check> suite_checks, run_end_places& places);

/// The whole job of a suite's process entry: turns the process arguments into text
/// (UTF-16 on Windows, taken from the system; an argument that is not valid text aborts
/// the main thread, status 101), calls runner_main and ends the process through end_run
/// (status 0 after the help).
[[noreturn]] int suite_entry(int argc, char** argv, std::span<const case_record> table,
                             std::span<const suite_setting_check> suite_checks = {});

}  // namespace docket
