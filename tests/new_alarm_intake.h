#pragma once
// The intake suite: three cases that hand vell a new alarm's body in three ways, the home
// fixture they share and the helpers that read a run and put their messages together. The cases are
// declared where they are written (runner/case_declaration.h); the runner's table is
// docket::declared_cases(). A program that links the cases' library (intake_cases) gets them
// registered only when it uses a name declared here: the linker then takes the cases' object file,
// declarations included.

#include <initializer_list>
#include <string>
#include <string_view>

#include "support/launch.h"

namespace intake {

/// The path of vell as the build produced it (the platform's separators); only the
/// settings file names it, the tool launched is located at run time.
extern const std::string_view vell_build_path;

/// The host application's settings text naming a tool path: backslashes become forward
/// slashes, nothing is escaped.
std::string settings_text(std::string_view tool_path);

/// The host application's agent-id text, 25 bytes.
inline constexpr std::string_view agent_ids_text = R"({"ids":[],"last_used":""})";

/// Fills `home` with the `.claude` settings folder and the empty `torv` folder, writing the
/// settings files afresh. Any failure aborts the calling case.
void write_home_fixture(const std::string& home);

/// A launch description of the located vell with HOME and USERPROFILE naming `home` and
/// TORV_HOME its `torv` folder. A tool that cannot be located aborts the calling case. The
/// home must outlive the run.
launch_description tool_command_for_home(const std::string& home);

/// How a run ended and its standard error as text: what a case reads of a run once its standard
/// output is no longer wanted.
struct run_ending {
  os::exit_status status;
  std::string error_text;
};

/// Takes a finished run's outcome over: standard output is let go first, then standard error
/// becomes text.
run_ending ending_of(tool_outcome outcome);

/// An abort message: the words, then the text they quote, made in the text's own buffer, so that
/// a large output is held by the message alone.
std::string quoting(std::initializer_list<std::string_view> words, std::string text);

/// The message of a run that was expected to succeed and did not: its status and both outputs as
/// text. The outputs are taken over, and each one's bytes go once its text is made.
std::string failed_run_message(tool_outcome outcome);

/// The body comes on standard input.
void stdin_body_accepted();
/// The body comes in a message file.
void message_file_body_accepted();
/// The body is a positional argument that a Unix-like shell on Windows turned into a path.
void positional_mangled_body_rejected();

}  // namespace intake
