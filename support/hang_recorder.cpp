// The hang record of a launch: the tree, then a gdb on each of its processes in turn, each with
// what is left of the record's time.

#include "support/hang_recorder.h"

#include <condition_variable>
#include <memory>
#include <mutex>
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

/// One record in the making, shared by the caller and the thread that makes it, so that the
/// thread can be left behind when the record's time is up and it is still held up (a read of the
/// /proc files of a process stuck in an uninterruptible sleep can wait with it). A thread left
/// behind writes no hang.txt: by then the folder may be being kept.
struct record_in_making {
  std::uint64_t tool_id = 0;
  hang_recording how{};
  std::mutex lock{};
  std::condition_variable changed{};
  bool done = false;
  bool left_behind = false;
  std::string summary{};
};

void make_record(record_in_making& making) {
  const hang_recording& how = making.how;
  const std::uint64_t tool_id = making.tool_id;
  const auto bound = std::chrono::steady_clock::now() + how.bound;
  hang_record record;
  record.tool_name = how.tool_name;
  record.why = how.why;
  record.debugger = how.debugger;
  record.untraced_because = how.untraced_because;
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
  std::lock_guard guard(making.lock);
  if (making.left_behind) return;
  if (how.folder) {
    const std::string path = os::join_path(*how.folder, hang_file_name);
    if (auto written = os::write_file(path, hang_file_text(record, most_file_bytes)); !written) {
      summary += "hang.txt could not be written: " + os::error_text(written.failure()) + "\n";
    } else {
      summary += "the whole record: hang.txt in the kept folder\n";
    }
  }
  making.summary = std::move(summary);
  making.done = true;
  making.changed.notify_all();
}

}  // namespace

std::string record_hang(std::uint64_t tool_id, const hang_recording& how) {
  // The caller may be a watch on a small stack: the record, which reads files through buffers
  // of their own and parses what gdb said, runs on a thread with the system's default stack.
  // Past its bound, when the gdb still running has been killed, it gets half as long again.
  const auto given_up = std::chrono::steady_clock::now() + how.bound + how.bound / 2;
  auto making = std::make_shared<record_in_making>();
  making->tool_id = tool_id;
  making->how = how;
  std::thread recorder;
  try {
    recorder = std::thread([making] { make_record(*making); });
  } catch (const std::system_error& failure) {
    return std::string("no record: no thread to make it: ") + failure.what() + "\n";
  }
  std::unique_lock guard(making->lock);
  if (!making->changed.wait_until(guard, given_up, [&] { return making->done; })) {
    making->left_behind = true;
    recorder.detach();
    return "no record: reading the processes took longer than the record's time\n";
  }
  guard.unlock();
  recorder.join();
  return std::move(making->summary);
}

}  // namespace intake
