// Reading the stand-in tool's record.

#include "testing/tool_record.h"

#include <string_view>

#include "os/filesystem.h"

namespace intake_testing {

std::optional<tool_record> read_tool_record(const std::string& path, const std::string& home) {
  auto text = os::read_file(path);
  if (!text) return std::nullopt;
  tool_record entries;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto key_end = rest.find('\n');
    const auto count_end = rest.find('\n', key_end + 1);
    const std::string key(rest.substr(0, key_end));
    const std::size_t count = std::stoul(std::string(rest.substr(key_end + 1, count_end)));
    // Taken by count, so the bytes may hold line feeds themselves.
    std::string bytes(rest.substr(count_end + 1, count));
    if (bytes.starts_with(home)) bytes = "<HOME>" + bytes.substr(home.size());
    entries.emplace_back(key, std::move(bytes));
    // Skips the line feed after the count, the bytes and their closing line feed. For
    // "arg\n2\n-p\n" count_end is 5, so 5 + 1 + 2 + 1 = 9 bytes go, the whole entry.
    rest.remove_prefix(count_end + 1 + count + 1);
  }
  return entries;
}

}  // namespace intake_testing
