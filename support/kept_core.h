#pragma once
// Keeping the core file of a tool that a signal ended with the rest of its kept home.

#include <chrono>
#include <cstdint>
#include <string>

#include "os/error.h"

namespace intake {

/// Where a launch ran and what it started, for finding the core file its tool left.
struct core_search {
  std::uint64_t tool_id = 0;
  std::string program;         ///< the path that was started
  std::string working_folder;  ///< "." for the suite's own, which the tool inherits
  std::chrono::system_clock::time_point started;
};

/// Moves the core file that the system wrote for the launch into its working folder, when it
/// wrote one there since the launch started, into `folder` (the kept folder), under the same
/// name. Nothing to move is no failure; a core that cannot be moved stays where it is.
os::status keep_core_file(const core_search& search, const std::string& folder);

}  // namespace intake
