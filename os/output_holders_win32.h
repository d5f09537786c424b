#pragma once
// Which processes hold a handle to a launch's output pipes, told from the system's list of
// open handles and the pipes' names (output_holders_win32.cpp). For the Windows files alone.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace os {

/// For each process of `processes`, whether it holds a handle to one of the named pipes
/// `pipe_names` (each a pipe's own name, without the folder of pipes): yes, no, or nothing
/// where the system did not tell within `patience` milliseconds. Looks at the handles that can
/// write alone; a query that blocks is left behind once the patience has passed.
std::vector<std::optional<bool>> holders_of_pipes(const std::vector<DWORD>& processes,
                                                  const std::vector<std::wstring>& pipe_names,
                                                  DWORD patience);

}  // namespace os
