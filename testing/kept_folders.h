#pragma once
// The kept homes a run of the suite names on its output.

#include <string>
#include <vector>

namespace intake_testing {

/// The folders the output names in its "home kept: PATH" lines, in order.
std::vector<std::string> kept_folders(const std::string& output);

}  // namespace intake_testing
