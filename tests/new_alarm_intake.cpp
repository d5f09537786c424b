// The intake suite's cases and their home fixture.

#include "tests/new_alarm_intake.h"

#include <string>
#include <utility>
#include <variant>

#include "os/error.h"
#include "os/filesystem.h"
#include "os/utf8.h"
#include "runner/abort.h"
#include "runner/case_declaration.h"
#include "runner/runner_main.h"
#include "support/temporary_home.h"

namespace intake {

const std::string_view vell_build_path = INTAKE_VELL_BUILD_PATH;

namespace {

/// Aborts the calling case for a setup step that failed with an operating-system error.
[[noreturn]] void abort_for_setup(const os::error& error, docket::source_location where) {
  docket::abort_case(std::string(docket::unexpected_error_text) + ": " + os::debug_form(error),
                     where);
}

/// The tool's own folder in a home.
std::string torv_folder(const std::string& home) { return os::join_path(home, "torv"); }

/// A new temporary home with the fixture written into it.
temporary_home make_home(docket::source_location where = docket::source_location::current()) {
  auto home = temporary_home::create();
  if (!home) abort_for_setup(home.failure(), where);
  write_home_fixture(home->path());
  return std::move(*home);
}

/// Runs the tool once; the launch description is released when the run is over.
tool_outcome run_tool(launch_description launch,
                      docket::source_location where = docket::source_location::current()) {
  auto outcome = run_to_completion(launch);
  if (!outcome) docket::abort_case("spawn vell: " + os::debug_form(outcome.failure()), where);
  return std::move(*outcome);
}

bool contains(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

}  // namespace

CASE(stdin_body_accepted, docket::kind::integration) {
  const temporary_home home = make_home();
  launch_description launch = tool_command_for_home(home.path());
  launch.add_arguments({"new-alarm", "test-id", "+1h"});
  launch.set_standard_input("stdin reminder body");
  tool_outcome completed_run = run_tool(std::move(launch));
  if (!completed_run.status.success()) {
    // Standard output is quoted only here. The message takes both outputs over, so that nothing
    // else holds them while the case aborts.
    docket::abort_case(failed_run_message(std::move(completed_run)));
  }
  std::string error_text = ending_of(std::move(completed_run)).error_text;
  if (!contains(error_text, "NEW-ALARM-SCHEDULED")) {
    docket::abort_case(quoting({"expected scheduled status; stderr="}, std::move(error_text)));
  }
}

CASE(message_file_body_accepted, docket::kind::integration) {
  const temporary_home home = make_home();
  const std::string message_file = os::join_path(home.path(), "msg.txt");
  if (auto written = os::write_file(message_file, "reminder from file\n"); !written) {
    abort_for_setup(written.failure(), docket::source_location::current());
  }
  launch_description launch = tool_command_for_home(home.path());
  launch.add_arguments({"new-alarm", "test-id", "+1h", "--message-file"});
  launch.add_argument(message_file);
  tool_outcome completed_run = run_tool(std::move(launch));
  auto [status, error_text] = ending_of(std::move(completed_run));
  if (!status.success()) {
    docket::abort_case(quoting({"expected success; status=", debug_form(status), " stderr="},
                               std::move(error_text)));
  }
  if (!contains(error_text, "NEW-ALARM-SCHEDULED")) {
    docket::abort_case(quoting({"expected scheduled status; stderr="}, std::move(error_text)));
  }
}

CASE(positional_mangled_body_rejected, docket::kind::integration) {
  const temporary_home home = make_home();
  launch_description launch = tool_command_for_home(home.path());
  launch.add_arguments(
      {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"});
  tool_outcome completed_run = run_tool(std::move(launch));
  auto [status, error_text] = ending_of(std::move(completed_run));
  if (status.success()) {
    docket::abort_case(quoting({"expected non-zero exit; stderr="}, std::move(error_text)));
  }
  if (contains(error_text, "MSYS-mangled")) return;
  if (contains(error_text, "NEW-ALARM-INVALID")) return;
  docket::abort_case(quoting({"expected rejection diagnostic; stderr="}, std::move(error_text)));
}

std::string settings_text(std::string_view tool_path) {
  std::string converted(tool_path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return R"({"env":{"VELL":")" + converted + R"(","LIVE":")" + converted + R"( live"},"hooks":{}})";
}

void write_home_fixture(const std::string& home) {
  const std::string settings_folder = os::join_path(home, ".claude");
  if (auto made = os::create_directories(settings_folder); !made) {
    abort_for_setup(made.failure(), docket::source_location::current());
  }
  const std::string settings = settings_text(vell_build_path);
  if (auto written = os::write_file(os::join_path(settings_folder, "settings.json"), settings);
      !written) {
    abort_for_setup(written.failure(), docket::source_location::current());
  }
  if (auto written =
          os::write_file(os::join_path(settings_folder, "LIVE_AGENT_IDS.json"), agent_ids_text);
      !written) {
    abort_for_setup(written.failure(), docket::source_location::current());
  }
  if (auto made = os::create_directories(torv_folder(home)); !made) {
    abort_for_setup(made.failure(), docket::source_location::current());
  }
}

launch_description tool_command_for_home(const std::string& home) {
  auto located = locate_tool("vell");
  if (!located) {
    docket::abort_case(std::string(docket::unexpected_error_text) + ": " +
                       debug_form(located.failure()));
  }
  launch_description launch = std::move(*located);
  launch.set_environment("HOME", home);
  launch.set_environment("USERPROFILE", home);
  launch.set_environment("TORV_HOME", torv_folder(home));
  return launch;
}

namespace {

/// The pieces one after another, in one buffer of their joint size.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string::size_type size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

run_ending ending_of(tool_outcome outcome) {
  // Standard output is not judged: it goes before the error text is made.
  outcome.stdout_bytes.clear();
  return {outcome.status, os::decode_utf8_lossy(outcome.stderr_bytes.view())};
}

std::string quoting(std::initializer_list<std::string_view> words, std::string text) {
  text.insert(0, joined(words));
  return text;
}

std::string failed_run_message(tool_outcome outcome) {
  // Each output's bytes go as soon as its text is made.
  const std::string output_text = os::decode_utf8_lossy(outcome.stdout_bytes.view());
  outcome.stdout_bytes.clear();
  const std::string error_text = os::decode_utf8_lossy(outcome.stderr_bytes.view());
  outcome.stderr_bytes.clear();
  return joined({"expected success; status=", debug_form(outcome.status), " stdout=", output_text,
                 " stderr=", error_text});
}

}  // namespace intake

#ifndef INTAKE_CASES_WITHOUT_MAIN
int main(int argc, char** argv) {
  return docket::suite_entry(argc, argv, docket::declared_cases());
}
#endif
