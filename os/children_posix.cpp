// Recorded children on POSIX: pids, each the leader of a process group of its own.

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

namespace os {

namespace {

struct recorded_children {
  std::mutex lock;
  std::vector<pid_t> pids;
};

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

status record_child(std::intptr_t native) {
  std::lock_guard guard(recorded().lock);
  recorded().pids.push_back(static_cast<pid_t>(native));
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
  if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return;
  kill(-pid, SIGKILL);  // the child's group: what it started goes too
  kill(pid, SIGKILL);   // the child itself, should it have left its group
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
  std::vector<pid_t> ended;
  {
    // Under the lock a recorded pid is not yet reaped, so it cannot name another process.
    std::lock_guard guard(recorded().lock);
    ended = recorded().pids;
    for (pid_t pid : ended) {
      kill(-pid, SIGKILL);  // the child's group: what it started goes too
      kill(pid, SIGKILL);   // the child itself, should it have left its group
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (pid_t pid : ended) {
    while (!has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

}  // namespace os
