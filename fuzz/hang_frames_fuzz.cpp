// Fuzzes the reading of what gdb says of a hanging tool: the innermost frames of each thread,
// and the short form and hang.txt made from it, which stay within their bounds whatever gdb
// printed (function names come from the tool under test).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "support/hang_record.h"

namespace {

std::size_t frame_lines_in(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.size(), text.find('\n', at));
    const std::string_view line = text.substr(at, end - at);
    if (line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9') ++count;
    at = end + 1;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view said(reinterpret_cast<const char*>(data), size);
  const auto threads = intake::innermost_frames(said, 3);
  std::size_t frames = 0;
  for (const auto& thread : threads) {
    fuzz::require(!thread.empty() && thread.size() <= 3, "a thread with no frame or too many");
    for (const std::string& name : thread) {
      fuzz::require(!name.empty(), "an empty function name");
      fuzz::require(name.find('\n') == std::string::npos, "a function name across lines");
    }
    frames += thread.size();
  }
  fuzz::require(frames <= frame_lines_in(said), "more frames than frame lines");

  intake::hang_record record;
  record.tool_name = "vell";
  record.why = "did not end within 3 s";
  os::process_state tool;
  tool.id = 7;
  tool.command = {std::string(said.substr(0, 64))};
  tool.state = "S (sleeping)";
  record.tree.processes.push_back(tool);
  record.debugger = "gdb";
  os::debugger_output output;
  output.text = std::string(said);
  record.traces.push_back({7, output});

  const std::string summary = intake::hang_summary(record);
  fuzz::require(!summary.empty() && summary.back() == '\n', "a short form without its line end");
  fuzz::require(summary.find('\n') == summary.size() - 1,
                "a short form of one process on more lines");
  const std::string text = intake::hang_file_text(record, 4096);
  fuzz::require(text.size() <= 4096, "hang.txt past its bound");
  return 0;
}
