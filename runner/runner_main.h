#pragma once
// The runner's entry: from the process arguments and a case table to an exit status.

#include <span>
#include <string>
#include <vector>

#include "runner/records/case_record.h"

namespace docket {

/// Parses the arguments and runs or lists the cases of `table` (borrowed, read-only).
/// Returns normally when the run succeeded; in every other case (help aside, which
/// also returns) it ends the process itself with status 101.
void runner_main(std::vector<std::string> arguments, std::span<const case_record> table);

/// The whole job of a suite's process entry: turns the process arguments into text
/// (UTF-16 on Windows, taken from the system; an argument that is not valid text aborts
/// the main thread, status 101), calls runner_main and returns the exit status 0.
int suite_entry(int argc, char** argv, std::span<const case_record> table);

}  // namespace docket
