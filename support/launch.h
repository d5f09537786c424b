#pragma once
// Launching the tool under test and capturing what it left behind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/byte_buffer.h"
#include "os/environment.h"
#include "os/error.h"
#include "os/process.h"
#include "runner/records/source_location.h"
#include "support/suite_settings.h"

namespace intake {

struct home_launches;

/// One child run of the tool: what to start, its arguments and its environment overrides (in
/// the order they were set), which a run hands to the os layer as they are, and the body for
/// its standard input.
struct launch_description : os::child_spec {
  std::optional<std::string> standard_input;
  /// How many words before the tool are the launcher's (0 without a launcher).
  std::size_t launcher_word_count = 0;
  /// The tool's name, for the messages ("vell"), and the variable its path came from (empty:
  /// the tool beside the suite).
  std::string tool_name = "the tool";
  std::string named_by;
  /// Where the launch is recorded: the launches of the home that stamped it, when that home may
  /// be kept (temporary_home::stamp); none records a launch without the stamp.
  std::shared_ptr<home_launches> recorded_in;
  /// How long it may run: the limits of the settings its home was made with
  /// (temporary_home::stamp); none without the stamp.
  launch_limits limits;

  void add_argument(std::string argument) { arguments.push_back(std::move(argument)); }
  void add_arguments(const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
  }
  /// Sets or replaces an override; names compare as the operating system compares them.
  void set_environment(std::string name, std::string value);
  void set_standard_input(std::string_view bytes) { standard_input = std::string(bytes); }
};

/// The result of one run: how it ended and every byte of its two outputs.
struct tool_outcome {
  os::exit_status status;
  os::byte_buffer stdout_bytes;
  os::byte_buffer stderr_bytes;
  std::uint32_t exit_code() const { return status.code; }

  /// Standard output and standard error as text, invalid UTF-8 replaced; the bytes stay
  /// (support/outcome_text.cpp).
  std::string output_text() const;
  std::string error_text() const;
  /// Whether standard error's text contains `marker`. An ASCII marker is looked for in the bytes,
  /// which decoding keeps as they are, so no text is made.
  bool error_text_contains(std::string_view marker) const;
  /// Standard error as text once the outputs are no longer wanted: standard output's bytes go
  /// before the text is made and standard error's after it, so that a large run is never held
  /// twice.
  std::string take_error_text();
};

/// The debug form of an exit status: ExitStatus(ExitStatus(1)); a POSIX child ended by a
/// signal names the signal instead of a code.
std::string debug_form(const os::exit_status& status);

/// How a tool's path failed to name a program.
enum class location_failure {
  not_found,   ///< nothing is there
  not_a_file,  ///< something is there, but no regular file (a folder, a device, ...)
};

/// Why the tool could not be located: the path, what is wrong with it, and the variable it
/// came from. The support layer's own error: it is no operating-system failure but a path that
/// names no regular file.
struct location_error {
  std::string path;
  location_failure kind = location_failure::not_found;
  std::string variable;  ///< empty when the path is the one beside the suite
};
/// The debug form of a location error, naming the kind, the path in debug quoting and the
/// variable the path came from.
std::string debug_form(const location_error& error);

/// Finds the tool: the path the INTAKE_TOOL_<name> variable named (`settings.named`), else
/// <name> beside the suite's executable (a trailing "deps" folder dropped). Aborts the calling
/// case with the two-line message when neither is there, and with the variable's refusal when
/// it was refused (empty; on Windows, not text): nothing else is tried in its place. Returns a
/// location error when the path is not a regular file. Puts the launcher's words, when there
/// is a launcher, before the tool, to be looked for in the settings' search path.
os::basic_result<launch_description, location_error> locate_tool(std::string_view tool_name,
                                                                 const tool_settings& settings);

/// Starts the child, feeds the body, drains both outputs and waits for it to end, within the
/// `limits`: a launch still running when they are up (or started after the run's deadline) is
/// ended with everything it started, and the calling case aborts, saying that the tool did not
/// end in time and the suite ended it, with its standard error. The tool's own process is waited
/// for on its own: when it has ended, anything it started that still runs is ended and the case
/// aborts naming each such process with the tool's status; an output still held open, with
/// nothing to read, a short grace after that aborts the case too. A stop request that came before
/// the start or while the tool ran aborts the calling case, saying so: the suite ended the tool,
/// so its status says nothing. Without a body the child's input is closed at once. A stamped
/// launch is recorded in its home's launches (launch_description::recorded_in). Aborts the calling
/// case, after ending the child, when a helper thread cannot be started or itself aborts. Large
/// outputs are kept in pages from `pages`. The abort of a launch the suite ended is reported at
/// `where`.
os::result<tool_outcome> run_to_completion(
    const launch_description& launch, const os::page_source& pages, const launch_limits& limits,
    docket::source_location where = docket::source_location::current());
/// The same within the launch's own limits (launch_description::limits), its outputs kept in the
/// system's pages.
os::result<tool_outcome> run_to_completion(
    const launch_description& launch,
    docket::source_location where = docket::source_location::current());

}  // namespace intake
