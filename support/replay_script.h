#pragma once
// The scripts beside a kept home that run its case's launch again: replay.sh for a POSIX shell,
// and on Windows replay.cmd for cmd.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/launch.h"

namespace intake {

/// A launch as a replay needs it: what ran, the home it ran in, and which word of the
/// command is the tool (0: the program; k: the k-th argument, after a launcher's words). The
/// tool's word is an absolute path, so that a replay from any folder runs the same file.
struct recorded_launch {
  launch_description launch;
  std::string home;
  std::size_t tool_word = 0;
  /// Every variable the tool got, the inherited ones and the launch's own
  /// (os::environment_of_child).
  std::vector<os::environment_variable> environment;
};

/// The name of the snapshot of the home as it was before the launch, beside the script.
inline constexpr std::string_view replay_snapshot_name = "before";
/// The name of the fresh copy of that snapshot each replay runs in, beside the script.
inline constexpr std::string_view replay_home_name = "replay-home";
/// The file beside the script that holds the body for the tool's standard input.
inline constexpr std::string_view replay_input_name = "stdin";

/// What follows `home` in `value` when the value names the home ("") or a place in it (from the
/// separator on), and so is rewritten to a replay's fresh copy; nothing otherwise.
std::optional<std::string_view> place_in_home(std::string_view value, std::string_view home);

/// The words of a launch's command: the program, then the arguments.
std::vector<std::string> command_words(const launch_description& launch);

/// The POSIX sh script. It finds its own folder (every byte of its name, wherever the folder
/// was moved), copies the snapshot to a fresh home there, points every argument and variable
/// that named a place in the home at the fresh copy, feeds the body from the input file
/// (nothing when there was none) and replaces itself with the tool, so that the tool's outputs
/// and status are the script's. The tool gets the recorded variables and no other, then those
/// given as leading NAME=VALUE arguments. The arguments after those, when given, are the command
/// run in place of the launcher and vell, the launch's arguments after them (a gdb among them
/// keeps the terminal, and its runs give vell the body); without any, its vell is
/// INTAKE_TOOL_vell when set (a bare name being the file in the working directory, as the suite
/// takes it), else the one recorded. A vell that is not there exits 127 with a message naming
/// it; a failed copy exits 125. Resetting the copy never follows a link.
std::string posix_replay_script(const recorded_launch& recorded);

/// The name of the cmd script beside the kept home.
inline constexpr std::string_view cmd_replay_script_name = "replay.cmd";

/// The cmd script: the same contract as the POSIX one (posix_replay_script), but that it takes
/// no NAME=VALUE arguments (cmd splits arguments at '=') and cannot set an empty variable. It
/// clears its local environment and sets the recorded variables before the tool runs. It finds its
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
