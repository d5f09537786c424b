#pragma once
// The few lines a kept home's case shows about its last launch, so that a failed case's output
// alone says what ran and how to run it again.

#include <string>
#include <string_view>

#include "os/process.h"
#include "support/replay_script.h"

namespace intake {

/// How a launch ended, in words: "exit code 1", "signal 6, SIGABRT".
std::string status_text(const os::exit_status& status);

/// The lines on a recorded launch, each ending in a line break: the tool that ran and where it
/// came from (the variable that named it, or beside the suite), the launcher when there was one,
/// the arguments (debug-quoted), how the body went in (standard input and its size, a message
/// file, the arguments) and `ending`, how the launch ended.
std::string launch_summary(const recorded_launch& recorded, std::string_view ending);

}  // namespace intake
