#pragma once
// The cmd script beside a kept home on Windows that runs its case's launch again.

#include <string>

#include "support/replay_script.h"

namespace intake {

/// The name of the cmd script beside the kept home.
inline constexpr std::string_view cmd_replay_script_name = "replay.cmd";

/// The cmd script: the same contract as the POSIX one (posix_replay_script). It finds its
/// folder from its own path, copies the snapshot to a fresh home there, sets the launch's
/// variables and runs the tool with the launch's command line, its body from the input file
/// (nothing when there was none), and exits with the tool's status (125: the home could not
/// be copied; 127: no vell at the path it was to run). Its arguments, when given, are the
/// command run in place of the launcher and the vell, as cmd reads them where they were typed;
/// without any, INTAKE_TOOL_vell (a relative path taken from the working folder), else the vell
/// recorded. What the launch held is written into the script as data, never as commands: the
/// command line is quoted by the C runtime's rules, then escaped for cmd, and the changing
/// paths (the fresh home, the vell) reach the line through FOR variables, which cmd expands
/// after it has read the line's special characters. A launch that no cmd line can carry (a
/// line break in an argument, a command line near cmd's length limit) gets a script that says
/// so and exits 125.
std::string cmd_replay_script(const recorded_launch& recorded);

}  // namespace intake
