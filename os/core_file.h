#pragma once
// Where the system writes the core file of a process that a signal ended, when it writes it
// into the process's working folder, and when a file there was last written.
// POSIX half: Linux's core_pattern and core_uses_pid (no core file is found elsewhere);
// Windows half: none, the system writes no core files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

/// The name of the core file the system writes for process `process_id`, whose executable's
/// file name is `program`, into that process's working folder: none where cores go to another
/// folder or to a program, or where the name needs more than the pid, the program's name and
/// the host name to spell.
std::optional<std::string> core_file_name(std::uint64_t process_id, std::string_view program);

/// When the file at `path` was last written; none when nothing can be looked at there.
std::optional<std::chrono::system_clock::time_point> last_written(std::string_view path);

}  // namespace os
