// Starting a child on Linux, under a keeper of its own. The keeper is a small process forked
// from the suite that makes only system calls: it becomes a child subreaper, starts the tool,
// and so is the parent of everything the tool leaves behind, background jobs, setsid and double
// forks included. It tells the tool's pid, and the tool itself tells whether it could exec, on
// a start pipe that ends at the exec. When the tool has ended, the keeper reports its wait
// status and every process of the launch still running (pid, command line, whether it holds
// the tool's standard output or error); then it ends and reaps them all, and ends itself. Asked to
// end the launch (a byte on its control socket), or when the suite's end of that socket closes,
// which a suite killed outright also does, it ends the tool and everything the tool started. The
// keeper is not tied to the thread that started it, so any thread may start a child.

#if defined(__linux__)

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/process_keeper_linux.h"
#include "os/process_launch_posix.h"
#include "os/retry_posix.h"

namespace os {

namespace {

// The paths an exec of `program` tries: the program itself when it names a folder, else the
// program in each folder of the search path (an empty entry is the working directory).
std::vector<std::string> candidates_for(const std::string& program,
                                        const std::optional<std::string>& search_path) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  std::string_view folders = search_path ? std::string_view(*search_path) : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    const auto end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (end == std::string_view::npos) return candidates;
    folders.remove_prefix(end + 1);
  }
}

// Reads exactly `size` bytes; false at an end of stream or an error before that.
bool read_exactly(int fd, void* out, std::size_t size) {
  char* bytes = static_cast<char*>(out);
  std::size_t received = 0;
  while (received < size) {
    const ssize_t count =
        retry_on_interrupt([&] { return ::read(fd, bytes + received, size - received); });
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
  }
  return true;
}

// Whether a keeper may share this process's memory: not under the thread sanitizer, and only
// when errno lies within the thread area the keeper gets (it does unless the program's own
// thread-local data is unusually large).
bool keeper_may_share_memory() {
#ifdef KEEPER_WITH_OWN_MEMORY
  return false;
#else
  static const bool fits = [] {
    const auto offset = reinterpret_cast<std::intptr_t>(&errno) -
                        reinterpret_cast<std::intptr_t>(__builtin_thread_pointer());
    constexpr auto room = static_cast<std::intptr_t>(thread_area_room);
    return offset > -room + 64 && offset < room - 64;
  }();
  return fits;
#endif
}

// Starts the keeper: sharing this process's memory, on memory of its own, or as a copy of
// this process.
long start_keeper(keeper_plan& plan) {
  if (plan.memory == nullptr) {
    const long keeper = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (keeper == 0) run_keeper(&plan);
    return keeper;
  }
  char* const thread_pointer = plan.memory + keeper_thread_pointer;
  prepare_thread_area(thread_pointer);
  return clone(run_keeper_entry, plan.memory + keeper_stack_top, CLONE_VM | CLONE_SETTLS | SIGCHLD,
               &plan, nullptr, thread_pointer, nullptr);
}

// Reaps a keeper that is ending on its own.
void reap(pid_t pid) {
  (void)retry_on_interrupt([&] { return waitpid(pid, nullptr, 0); });
}

}  // namespace

result<kept_child> launch_kept_child(const child_spec& spec, child_streams streams) {
  const launch_vectors vectors(spec);
  const std::vector<std::string> candidates = candidates_for(spec.program, spec.search_path);
  std::vector<const char*> candidate_paths;
  for (const auto& candidate : candidates) candidate_paths.push_back(candidate.c_str());

  int report_fds[2];
  if (pipe2(report_fds, O_CLOEXEC) != 0) return last_error();
  descriptor report_reader(report_fds[0]);
  descriptor report_writer(report_fds[1]);
  int control_fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control_fds) != 0) return last_error();
  descriptor control_suite(control_fds[0]);
  descriptor control_keeper(control_fds[1]);
  int start_fds[2];
  if (pipe2(start_fds, O_CLOEXEC) != 0) return last_error();
  descriptor start_reader(start_fds[0]);
  descriptor start_writer(start_fds[1]);

  keeper_plan plan;
  if (keeper_may_share_memory()) {
    void* memory = mmap(nullptr, keeper_memory_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return last_error();
    plan.memory = static_cast<char*>(memory);
  }
  plan.tool.candidates = candidate_paths.data();
  plan.tool.candidate_count = candidate_paths.size();
  plan.tool.argv = vectors.argv.data();
  plan.tool.envp = vectors.envp.data();
  plan.tool.streams[0] = streams.input;
  plan.tool.streams[1] = streams.output;
  plan.tool.streams[2] = streams.error;
  plan.tool.start = start_writer.fd;
  plan.control = control_keeper.fd;
  plan.report = report_writer.fd;

  // Every signal is blocked across the fork: the keeper keeps them so.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const long keeper = start_keeper(plan);
  const int fork_failure = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (keeper < 0) {
    release_keeper_memory(plan.memory);
    return error_from_code(fork_failure);
  }
  report_writer.close();
  control_keeper.close();
  start_writer.close();

  // The start pipe ends once the keeper has told the tool's pid and the tool has exec'd; a
  // failed step says why before that.
  int tool = -1;
  int failure = 0;
  for (start_message told; read_exactly(start_reader.fd, &told, sizeof told);) {
    switch (told.kind) {
      case start_kind::tool_pid:
        tool = told.value;
        break;
      case start_kind::failure:
        failure = told.value;
        break;
    }
  }
  if (failure == 0 && tool <= 0) failure = EIO;
  if (failure != 0) {
    // A tool that could not exec has ended, or is ending; the keeper ends with it.
    ask_keeper_to_end(control_suite.fd);
    reap(static_cast<pid_t>(keeper));
    release_keeper_memory(plan.memory);
    return error_from_code(failure);
  }
  kept_child child;
  child.memory = plan.memory;
  child.keeper = static_cast<pid_t>(keeper);
  child.tool = tool;
  child.control = std::exchange(control_suite.fd, -1);
  child.report = std::exchange(report_reader.fd, -1);
  return child;
}

result<kept_ending> read_kept_ending(int report) {
  ended_message ended;
  if (!read_exactly(report, &ended, sizeof ended)) {
    return error{EIO, error_kind::other, "the keeper of the launch ended without a report", ""};
  }
  kept_ending ending;
  ending.wait_status = ended.wait_status;
  for (int i = 0; i < ended.leftover_count; ++i) {
    leftover_message described;
    if (!read_exactly(report, &described, sizeof described)) break;
    leftover_process leftover;
    leftover.id = static_cast<std::uint64_t>(described.pid);
    leftover.command.assign(described.command,
                            std::min<std::size_t>(described.length, command_room));
    leftover.holds_output = described.holds_output != 0;
    ending.leftovers.push_back(std::move(leftover));
  }
  return ending;
}

void release_keeper_memory(void* memory) {
  if (memory != nullptr) munmap(memory, keeper_memory_size);
}

bool kept_child_has_ended(int report) {
  pollfd watched{report, POLLIN, 0};
  return retry_on_interrupt([&] { return poll(&watched, 1, 0); }) > 0;
}

void ask_keeper_to_end(int control) {
  const char end = 'e';
  (void)send(control, &end, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace os

#endif
