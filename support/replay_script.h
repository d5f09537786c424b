#pragma once
// The script beside a kept home that runs its case's launch again.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/launch.h"

namespace intake {

/// A launch as a replay needs it: what ran, the home it ran in, and which word of the
/// command is the tool (0: the program; k: the k-th argument, after a launcher's words). The
/// tool's word is an absolute path, so that a replay from any folder runs the same file.
struct recorded_launch {
  launch_description launch;
  std::string home;
  std::size_t tool_word = 0;
};

/// The name of the snapshot of the home as it was before the launch, beside the script.
inline constexpr std::string_view replay_snapshot_name = "before";
/// The name of the fresh copy of that snapshot each replay runs in, beside the script.
inline constexpr std::string_view replay_home_name = "replay-home";
/// The file beside the script that holds the body for the tool's standard input.
inline constexpr std::string_view replay_input_name = "stdin";

/// `text` as one single-quoted POSIX shell word: every byte is data ('  becomes '\'').
std::string shell_quoted(std::string_view text);

/// The POSIX sh script. It finds its own folder (every byte of its name, wherever the folder
/// was moved), copies the snapshot to a fresh home there, points every argument and variable
/// that named a place in the home at the fresh copy, feeds the body from the input file
/// (nothing when there was none) and replaces itself with the tool, so that the tool's outputs
/// and status are the script's. Its arguments, when given, are the command run in place of the
/// launcher and vell, the launch's arguments after them; without any, its vell is
/// INTAKE_TOOL_vell when set (a bare name being the file in the working directory, as the suite
/// takes it), else the one recorded. A vell that is not there exits 127 with a message naming
/// it; a failed copy exits 125. Resetting the copy never follows a link.
std::string posix_replay_script(const recorded_launch& recorded);

}  // namespace intake
