#pragma once
// Reading the record the stand-in tool (support/testing/fake_tool.cpp) leaves of a launch.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace intake_testing {

/// One launch as the stand-in recorded it: (key, bytes) entries in order.
using tool_record = std::vector<std::pair<std::string, std::string>>;

/// The record at `path`, every value that starts with `home` written with "<HOME>" in its
/// place, so that launches in different homes compare equal. Empty when there is no record.
std::optional<tool_record> read_tool_record(const std::string& path, const std::string& home);

}  // namespace intake_testing
