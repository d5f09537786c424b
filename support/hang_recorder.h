#pragma once
// Recording a launch that is about to be ended for its time limit: its process tree, a
// backtrace of each of its processes when there is a gdb, hang.txt in the case's kept folder,
// and the short form for the failure text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace intake {

/// The file of a hang record in a kept folder.
inline constexpr std::string_view hang_file_name = "hang.txt";

/// How a hang is recorded: for the texts, the tool's name and why it is ended; the gdb to trace
/// it with (none: the record says why there is none, `untraced_because`); the folder that takes
/// hang.txt (none: the case's home is not kept, so only the short form is made); and how long
/// the record may take, after which an unfinished gdb is killed and the rest go untraced.
struct hang_recording {
  std::string tool_name = "the tool";
  std::string why;
  std::optional<std::string> debugger;
  std::optional<std::string> folder;
  std::chrono::steady_clock::duration bound = std::chrono::seconds(5);
  std::string untraced_because = "no gdb on PATH";
};

/// Records the launch whose tool runs as process `tool_id`, as `how` says, and returns the
/// short form. Nothing is ended here but a gdb past the bound: the caller ends the launch.
/// A hang.txt that cannot be written is named in the short form.
std::string record_hang(std::uint64_t tool_id, const hang_recording& how);

}  // namespace intake
