#pragma once
// The intake suite: cases that hand vell a new alarm's body in different ways, and the home
// fixture they share. The cases are declared where they are written (runner/case_declaration.h)
// and compiled once into an object library (intake_cases), so every program built with it holds
// every declaration; the runner's table is docket::declared_cases().

#include <string>
#include <string_view>

#include "support/launch.h"
#include "support/temporary_home.h"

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
/// TORV_HOME its `torv` folder, stamped by the home so that a kept home replays it. A tool that
/// cannot be located aborts the calling case. The home must outlive the run.
launch_description tool_command_for_home(const temporary_home& home);

}  // namespace intake
