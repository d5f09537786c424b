#pragma once
// The command line a running process was started with, as the system keeps it
// (running_command_line_win32.cpp). For the Windows files alone.

#include <windows.h>

#include <optional>
#include <string>

namespace os {

/// The command line of `process`, opened for PROCESS_QUERY_INFORMATION and PROCESS_VM_READ;
/// nothing where it cannot be read.
std::optional<std::wstring> running_command_line(HANDLE process);

}  // namespace os
