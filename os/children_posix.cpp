// Recorded children on POSIX: on Linux keepers, each reached through its control socket; elsewhere
// pids, each the leader of a process group of its own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/children.h"
#include "os/process_launch_posix.h"

namespace os {

namespace {

/// A recorded child: its pid, and on Linux the control socket of the keeper it is.
struct recorded_child {
  pid_t pid = -1;
  int control = -1;
  bool operator==(pid_t other) const { return pid == other; }
};

struct recorded_children {
  std::mutex lock;
  std::vector<recorded_child> pids;
};

// Ends a recorded child with everything it started. Called under the lock, so the child is
// not yet reaped and its pid, or its control socket, names it.
void end_with_its_members(const recorded_child& child) {
#if defined(__linux__)
  ask_keeper_to_end(child.control);
#else
  kill(-child.pid, SIGKILL);  // the child's group: what it started goes too
  kill(child.pid, SIGKILL);   // the child itself, should it have left its group
#endif
}

recorded_children& recorded() {
  static recorded_children value;
  return value;
}

// Whether a child has ended (or has already been reaped by the thread that waits for it).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

}  // namespace

status record_child(std::intptr_t native, std::intptr_t control) {
  std::lock_guard guard(recorded().lock);
  recorded().pids.push_back({static_cast<pid_t>(native), static_cast<int>(control)});
  return success();
}

void forget_child(std::intptr_t native) {
  std::lock_guard guard(recorded().lock);
  auto& pids = recorded().pids;
  pids.erase(std::remove(pids.begin(), pids.end(), static_cast<pid_t>(native)), pids.end());
}

void end_recorded_child(std::intptr_t native) {
  const auto pid = static_cast<pid_t>(native);
  std::lock_guard guard(recorded().lock);
  const auto& pids = recorded().pids;
  const auto found = std::find(pids.begin(), pids.end(), pid);
  if (found == pids.end()) return;
  end_with_its_members(*found);
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(getpid()); }

bool process_is_running(std::uint64_t process_id) {
  // The state field of /proc/<pid>/stat follows the command name in parentheses.
  std::ifstream stat("/proc/" + std::to_string(process_id) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return false;
  const char state = text[name_end + 2];
  return state != 'Z' && state != 'X';
}

void end_recorded_children(std::chrono::milliseconds grace) {
  std::vector<recorded_child> ended;
  {
    // Under the lock a recorded pid is not yet reaped, so it cannot name another process.
    std::lock_guard guard(recorded().lock);
    ended = recorded().pids;
    for (const recorded_child& child : ended) end_with_its_members(child);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (const recorded_child& child : ended) {
    while (!has_ended(child.pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

}  // namespace os
