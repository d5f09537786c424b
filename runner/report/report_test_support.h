#pragma once
// Helpers shared by the report tests: a stand-in environment, and running a Linux program
// (tput) to compare with. Only for tests; Windows builds run under wine, where Linux programs
// cannot be started, so the callers skip those checks there.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "os/process.h"
#include "testing/guarded_child.h"

namespace docket::report_testing {

/// An environment that holds exactly `variables`.
inline os::variable_lookup lookup_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

/// How a program ended (-1 when it could not be started or waited for) and what it wrote to
/// standard output.
struct program_result {
  int status = -1;
  std::string output;
};

/// Runs `spec` (its program found through PATH) with nothing on standard input, reading both
/// of its outputs whole, and waits for it.
inline program_result run_program(const os::child_spec& spec) {
  auto run = intake_testing::run_program(spec);
  if (!run.ok()) return {};
  const bool ended_itself = run->status.signal == 0 && !run->ended_by_guard;
  return {ended_itself ? static_cast<int>(run->status.code) : -1, std::move(run->out)};
}

}  // namespace docket::report_testing
