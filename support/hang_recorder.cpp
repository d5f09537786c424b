// The hang record of a launch: the tree, then a gdb on each of its processes in turn, each with
// what is left of the record's time.

#include "support/hang_recorder.h"

#include <system_error>
#include <thread>
#include <utility>

#include "os/filesystem.h"
#include "os/process_tree.h"
#include "support/hang_record.h"

namespace intake {

namespace {

constexpr std::size_t most_file_bytes = 1 << 20;
constexpr std::size_t most_debugger_bytes = 256 * 1024;
// A launcher, a shell and the tool are the usual tree; a tree that forks without end is not
// traced past this many.
constexpr std::size_t most_traced = 8;

std::string record_now(std::uint64_t tool_id, const hang_recording& how) {
  const auto bound = std::chrono::steady_clock::now() + how.bound;
  hang_record record;
  record.tool_name = how.tool_name;
  record.why = how.why;
  record.debugger = how.debugger;
  record.tree = os::snapshot_process_tree(tool_id);
  if (record.debugger) {
    for (const os::process_state& process : record.tree.processes) {
      if (record.traces.size() == most_traced || std::chrono::steady_clock::now() >= bound) {
        ++record.untraced;
        continue;
      }
      record.traces.push_back(
          {process.id,
           os::backtrace_with_debugger(*record.debugger, process.id, bound, most_debugger_bytes)});
    }
  }
  std::string summary = hang_summary(record);
  if (how.folder) {
    const std::string path = os::join_path(*how.folder, hang_file_name);
    if (auto written = os::write_file(path, hang_file_text(record, most_file_bytes)); !written) {
      summary += "hang.txt could not be written: " + os::error_text(written.failure()) + "\n";
    } else {
      summary += "the whole record: hang.txt in the kept folder\n";
    }
  }
  return summary;
}

}  // namespace

std::string record_hang(std::uint64_t tool_id, const hang_recording& how) {
  // The caller may be a watch on a small stack: the record, which reads files through buffers
  // of their own and parses what gdb said, runs on a thread with the system's default stack.
  std::string summary;
  try {
    std::thread recorder([&] { summary = record_now(tool_id, how); });
    recorder.join();
  } catch (const std::system_error& failure) {
    return std::string("no record: no thread to make it: ") + failure.what() + "\n";
  }
  return summary;
}

}  // namespace intake
