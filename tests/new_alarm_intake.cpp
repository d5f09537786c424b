// The intake suite's cases and their home fixture.

#include "tests/new_alarm_intake.h"

#include <string>
#include <string_view>
#include <utility>

#include "os/error.h"
#include "os/filesystem.h"
#include "runner/abort.h"
#include "runner/case_declaration.h"
#include "support/outcome_text.h"

namespace intake {

// Each case makes a fresh temporary home holding the fixture, builds a launch of vell tied to that
// home, runs it to the end, then judges the exit status and the text on standard error. Setup
// steps and expectations fail the same way, by aborting the case, so nothing after a failed step
// runs. Each case declares its home before the launch and the outcome, so the home is destroyed
// after them and outlives the run.
const std::string_view vell_build_path = INTAKE_VELL_BUILD_PATH;

namespace {

using docket::source_location;

/// Aborts the calling case for a setup step that failed with an operating-system error.
[[noreturn]] void abort_for_setup(const os::error& error,
                                  source_location where = source_location::current()) {
  // The default argument for the location is evaluated at the call, so the report points at the
  // caller's line, not at this one.
  docket::abort_case(std::string(docket::unexpected_error_text) + ": " + os::debug_form(error),
                     where);
}

/// The tool's own folder in a home.
std::string torv_folder(const std::string& home) { return os::join_path(home, "torv"); }

/// A new temporary home, made as the suite's settings ask, with the fixture written into it.
temporary_home make_home(source_location where = source_location::current()) {
  auto home = temporary_home::create(suite_settings_in_use());
  if (!home) abort_for_setup(home.failure(), where);
  // No location is passed on here, so a failed fixture step is reported at its line in the
  // fixture, while a home that cannot be made is reported at the case's line.
  write_home_fixture(home->path());
  return std::move(*home);
}

/// Runs the tool once, as long as its home allows; the launch is released when the run is over.
tool_outcome run_tool(launch_description launch,
                      source_location where = source_location::current()) {
  auto outcome = run_to_completion(launch, where);
  // Only a run that yields no outcome aborts here. A non-zero exit is an outcome like any other,
  // left to the caller, because one case expects it.
  if (!outcome) docket::abort_case("spawn vell: " + os::debug_form(outcome.failure()), where);
  return std::move(*outcome);
}

}  // namespace

// The body comes on standard input.
CASE(stdin_body_accepted, docket::case_kind::integration) {
  const temporary_home home = make_home();
  launch_description launch = tool_command_for_home(home);
  launch.add_arguments({"new-alarm", "test-id", "+1h"});
  launch.set_standard_input("stdin reminder body");
  tool_outcome run = run_tool(std::move(launch));
  if (!run.status.success()) docket::abort_case(failed_run_message(std::move(run)));
  // Exit status 0 is not enough: the marker must be on standard error, and one on standard output
  // does not count.
  if (!run.error_text_contains("NEW-ALARM-SCHEDULED")) {
    docket::abort_case(quoting("expected scheduled status; stderr=", run.take_error_text()));
  }
}

// The body comes in a message file.
CASE(message_file_body_accepted, docket::case_kind::integration) {
  const temporary_home home = make_home();
  const std::string message_file = os::join_path(home.path(), "msg.txt");
  if (auto written = os::write_file(message_file, "reminder from file\n"); !written) {
    abort_for_setup(written.failure());
  }
  launch_description launch = tool_command_for_home(home);
  // The option comes last because the path added next is its value.
  launch.add_arguments({"new-alarm", "test-id", "+1h", "--message-file"});
  launch.add_argument(message_file);
  tool_outcome run = run_tool(std::move(launch));
  if (!run.status.success()) {
    docket::abort_case(quoting("expected success; status=" + debug_form(run.status) + " stderr=",
                               run.take_error_text()));
  }
  if (!run.error_text_contains("NEW-ALARM-SCHEDULED")) {
    docket::abort_case(quoting("expected scheduled status; stderr=", run.take_error_text()));
  }
}

// The body is a positional argument that a Unix-like shell on Windows turned into a path.
CASE(positional_mangled_body_rejected, docket::case_kind::integration) {
  const temporary_home home = make_home();
  launch_description launch = tool_command_for_home(home);
  // The body is what such a shell makes of "/gsd-plan-phase 19" when it puts its install folder in
  // front. It stays one argument despite its spaces, and "--" keeps it positional.
  launch.add_arguments(
      {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"});
  tool_outcome run = run_tool(std::move(launch));
  if (run.status.success()) {
    docket::abort_case(quoting("expected non-zero exit; stderr=", run.take_error_text()));
  }
  // Either marker will do, but one is required, so a tool that fails for an unrelated reason does
  // not pass as a rejection.
  if (run.error_text_contains("MSYS-mangled")) return;
  if (run.error_text_contains("NEW-ALARM-INVALID")) return;
  docket::abort_case(quoting("expected rejection diagnostic; stderr=", run.take_error_text()));
}

std::string settings_text(std::string_view tool_path) {
  std::string converted(tool_path);
  for (char& c : converted) {
    // A backslash would begin an escape inside a JSON string. With this, C:\b\vell.exe gives
    // "VELL":"C:/b/vell.exe" and "LIVE":"C:/b/vell.exe live".
    if (c == '\\') c = '/';
  }
  return R"({"env":{"VELL":")" + converted + R"(","LIVE":")" + converted + R"( live"},"hooks":{}})";
}

void write_home_fixture(const std::string& home) {
  const std::string settings_folder = os::join_path(home, ".claude");
  // The folder has to exist before the two files below can be written into it.
  if (auto made = os::create_directories(settings_folder); !made) {
    abort_for_setup(made.failure());
  }
  const std::string settings = settings_text(vell_build_path);
  if (auto written = os::write_file(os::join_path(settings_folder, "settings.json"), settings);
      !written) {
    abort_for_setup(written.failure());
  }
  if (auto written =
          os::write_file(os::join_path(settings_folder, "LIVE_AGENT_IDS.json"), agent_ids_text);
      !written) {
    abort_for_setup(written.failure());
  }
  if (auto made = os::create_directories(torv_folder(home)); !made) {
    abort_for_setup(made.failure());
  }
}

launch_description tool_command_for_home(const temporary_home& home) {
  auto located = locate_tool("vell", home.tool());
  if (!located) {
    docket::abort_case(std::string(docket::unexpected_error_text) + ": " +
                       debug_form(located.failure()));
  }
  launch_description launch = std::move(*located);
  home.stamp(launch);
  // Both names are set because POSIX programs look for the home in HOME and Windows ones in
  // USERPROFILE.
  launch.set_environment("HOME", home.path());
  launch.set_environment("USERPROFILE", home.path());
  // The path comes from the same helper the fixture uses, so the variable names the folder made
  // there.
  launch.set_environment("TORV_HOME", torv_folder(home.path()));
  return launch;
}

}  // namespace intake
