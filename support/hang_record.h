#pragma once
// What the suite saw of a launch it is about to end for its time limit, and its two texts:
// hang.txt, kept with the case's home, and the short form that the failure text carries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process_tree.h"

namespace intake {

/// The debugger's backtrace of one process of the tree.
struct traced_process {
  std::uint64_t id = 0;
  os::debugger_output output;
};

/// A hanging launch as it was just before the suite ended it: the tool's process tree, the
/// debugger that traced it (none when there is no gdb on PATH) and what it said of each process
/// it reached before the record's bound was up.
struct hang_record {
  std::string tool_name = "the tool";
  std::string why;  ///< "it did not end within 3 s"
  os::process_tree tree;
  std::optional<std::string> debugger;
  std::string untraced_because = "no gdb on PATH";  ///< why, when there is no debugger
  std::vector<traced_process> traces;
  std::size_t untraced = 0;  ///< processes of the tree the bound left without a backtrace
};

/// hang.txt: the tree, each process with its state, wait channel, system call, kernel stack and
/// threads, then its backtrace or why there is none. At most `most_bytes`; a longer text is cut
/// there and says so on its last line.
std::string hang_file_text(const hang_record& record, std::size_t most_bytes);

/// The short form for the failure text: a line per process (at most three, then how many more)
/// with its state, its wait channel and the innermost frames of its first threads.
std::string hang_summary(const hang_record& record);

/// The function names of the innermost `per_thread` frames of each thread in a gdb
/// backtrace, thread by thread in the order gdb printed them ("??" where gdb knew no name).
std::vector<std::vector<std::string>> innermost_frames(std::string_view backtrace,
                                                       std::size_t per_thread);

}  // namespace intake
