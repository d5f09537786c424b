#pragma once
// The suite's own variables, one row each in a table of the suite's (the runner knows only its
// own), read once when the suite starts into the one value that support/ is given. Nothing in
// support/ reads the environment.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runner/settings/settings_variables.h"

namespace intake {

/// INTAKE_TARGET_<triple>_RUNNER, the triple in capitals with `_` for `-`: the launcher variable
/// of the target the suite was built for.
std::string_view launcher_variable_name();

/// The words INTAKE_KEEP_HOMES takes.
inline constexpr std::array<std::string_view, 3> keep_words{"failed", "all", "none"};

// The suite's table, in the form of the runner's (runner/settings/settings_variables.h): key,
// name, reading, what it should be. TMPDIR and PATH are the system's, read here so that the os
// layer is handed them: where homes are made by default, and where a launcher's bare name is
// looked for.
// clang-format off
#define INTAKE_SUITE_VARIABLES(row)                                                               \
  row(tool, "INTAKE_TOOL_vell", path, "the path of the tool to start")                            \
  row(launcher, launcher_variable_name(), path, "the command line of a launcher")                 \
  row(keep_homes, "INTAKE_KEEP_HOMES", choice<keep_words>, "failed, all or none")                 \
  row(scratch, "TEST_TMPDIR", path, "the path of a folder to make homes in")                      \
  row(outputs, "TEST_UNDECLARED_OUTPUTS_DIR", path, "the path of a folder to keep homes in")      \
  row(launch_timeout, "INTAKE_LAUNCH_TIMEOUT", seconds, "a positive whole number of seconds")     \
  row(test_timeout, "TEST_TIMEOUT", seconds, "a positive whole number of seconds")                \
  row(temporary_folder, "TMPDIR", bytes, "")                                                      \
  row(search_path, "PATH", bytes, "")
// clang-format on

/// The rows of the suite's table, by their keys.
namespace suite_variables {
#define INTAKE_ROW(key, name, reading, should_be) \
  inline const docket::variable<docket::readings::reading> key{name, should_be};
INTAKE_SUITE_VARIABLES(INTAKE_ROW)
#undef INTAKE_ROW
}  // namespace suite_variables

/// The names of the suite's table, in its order.
inline const std::array suite_variable_names{
#define INTAKE_ROW(key, name, reading, should_be) std::string_view{name},
    INTAKE_SUITE_VARIABLES(INTAKE_ROW)
#undef INTAKE_ROW
};

/// Which homes are kept when their case ends.
enum class keep_policy { none, failed, all };

/// What the settings ask of the homes: where they are made (TEST_TMPDIR, else the system's
/// temporary folder, which TMPDIR names on POSIX), which to keep, and the folder the kept ones
/// move to (Bazel's undeclared-outputs folder), when they do not stay where they were made.
struct home_settings {
  std::optional<std::string> scratch;
  keep_policy policy = keep_policy::none;
  std::optional<std::string> destination;
  std::optional<std::string> temporary_folder{};  ///< TMPDIR as it is set
};

/// Where the tool comes from. A bad INTAKE_TOOL_vell is not refused at start: each case fails
/// with its refusal, so the variable's name and value show in every case's report.
struct tool_settings {
  /// The tool variable's path, absent when unset, or its refusal.
  docket::settings_result<std::optional<std::string>> named = std::optional<std::string>{};
  /// The names after INTAKE_TOOL_ of the tool variables that are set, for the message that says
  /// which tools there are when the tool is found nowhere.
  std::vector<std::string> named_tools;
  /// The launcher's command line, split at spaces; empty when there is none.
  std::vector<std::string> launcher;
  /// PATH as it is set: where a launcher's bare name is looked for.
  std::optional<std::string> search_path;
};

/// How long a launch may run before the suite ends it, with everything it started: each launch
/// at most `per_launch` (INTAKE_LAUNCH_TIMEOUT), and under Bazel none past `run_deadline`
/// (TEST_TIMEOUT from the suite's start, less the margin that writes the reports and keeps the
/// homes). Neither set: no limit.
struct launch_limits {
  std::optional<std::chrono::seconds> per_launch;
  std::optional<std::chrono::steady_clock::time_point> run_deadline;
  std::chrono::seconds test_timeout{0};          ///< TEST_TIMEOUT, for the message
  std::chrono::milliseconds deadline_margin{0};  ///< what the run deadline leaves, for the message
  /// The gdb found on PATH at start, which backtraces a launch before it is ended for a limit
  /// (support/hang_recorder.h); none when PATH holds none.
  std::optional<std::string> debugger;
};

/// The margin a run deadline leaves of TEST_TIMEOUT: a tenth, at least 2 s.
std::chrono::milliseconds deadline_margin_of(std::chrono::seconds test_timeout);

/// Everything the suite's variables ask, read once.
struct suite_settings {
  tool_settings tool{};
  home_settings homes{};
  launch_limits limits{};
};

/// Reads the suite's table: a name slip (docket::find_name_slip, over the runner's names and
/// the suite's), INTAKE_KEEP_HOMES (`failed`, `all` or `none`; unset or empty means `none`, and
/// `failed` under Bazel, that is with TEST_UNDECLARED_OUTPUTS_DIR set), the outputs folder while
/// homes are kept, TEST_TMPDIR and the launcher, INTAKE_LAUNCH_TIMEOUT and TEST_TIMEOUT (each a
/// number of seconds above 0, unset or empty for none) are refused in that order, each as
/// "NAME is `VALUE`, should be WHAT.", reported at `where`. A run deadline is measured from
/// `started`.
docket::settings_result<suite_settings> read_suite_settings(
    const docket::settings_reader& reader,
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(),
    docket::source_location where = docket::source_location::current());

/// The settings the suite read at start, for the cases: a case takes no arguments, so the
/// suite's entry stores the one value read at start here, on the main thread before any case
/// runs (starting a case's thread orders the store before everything the case does), and
/// nothing changes it while cases run. A case hands it down: its home is made with it
/// (temporary_home::create) and stamps the launches it runs. Tests that run cases in their own
/// process store the settings they mean between runs. Before any store: the settings of an
/// environment that sets none of the variables.
const suite_settings& suite_settings_in_use();

/// Stores the settings the cases use; only while no case runs.
void use_suite_settings(suite_settings settings);

}  // namespace intake
