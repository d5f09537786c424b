#pragma once
// Runs of the fixture suite (runner/testing/fixture_suite.cpp) as a child process, for the
// runner's black-box tests: both outputs read whole, the exit status or signal kept.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "os/filesystem.h"
#include "os/process.h"
#include "testing/program_runs.h"

namespace fixture_runs {

/// How a run of the fixture suite ended: its status (a signal's number negated) and outputs.
struct finished_run {
  int status = -1;
  std::string out;
  std::string err;
};

/// Whether the run's standard output is read, or closed before the run writes to it.
enum class output_mode { piped, closed_early };

/// The fixture suite, built beside the test.
inline std::string fixture_path() {
  auto self = os::executable_path();
  EXPECT_TRUE(self.ok());
#ifdef _WIN32
  return os::join_path(os::parent_path(self.value()), "fixture_suite.exe");
#else
  return os::join_path(os::parent_path(self.value()), "fixture_suite");
#endif
}

/// Runs `spec` with nothing on standard input until it ends.
inline finished_run run_program(const os::child_spec& spec, output_mode mode) {
  intake_testing::run_settings settings;
  settings.standard_output_closed = mode == output_mode::closed_early;
  const intake_testing::finished_program run = intake_testing::run_to_end(spec, settings);
  const int status =
      run.status.signal != 0 ? -run.status.signal : static_cast<int>(run.status.code);
  return {status, run.out, run.err};
}

/// Settings every run gets unless a test overrides them: no backtraces, capture on,
/// the unstable gate's variable present.
inline std::vector<os::environment_variable> base_environment(
    std::vector<os::environment_variable> extra) {
  std::vector<os::environment_variable> all = {
      {"DOCKET_BACKTRACE", "0"}, {"DOCKET_NO_CAPTURE", "0"}, {"DOCKET_UNSTABLE", "1"}};
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

/// Runs the fixture suite with `arguments` and the base settings plus `environment`.
inline finished_run run_fixture(std::vector<std::string> arguments,
                                std::vector<os::environment_variable> environment = {},
                                output_mode mode = output_mode::piped) {
  os::child_spec spec;
  spec.program = fixture_path();
  spec.arguments = std::move(arguments);
  spec.environment_overrides = base_environment(std::move(environment));
  return run_program(spec, mode);
}

}  // namespace fixture_runs
