// The code of a Linux launch's keeper and of its tool from the tool's start to its exec: what
// the keeper does from its start to its end (process_launch_linux.cpp tells the whole), in
// system calls only.

#if defined(__linux__)

#include "os/process_keeper_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// The kernel's signal action has a restorer field on the architectures whose own headers
// define SA_RESTORER (<asm/signal.h>, which cannot be included beside <signal.h>), and its
// size there is the one rt_sigaction reads.
#if defined(__x86_64__) || defined(__aarch64__)
#define KERNEL_ACTION_HAS_RESTORER 1
#define KERNEL_ACTION_SIZE 32
#elif defined(__i386__) || defined(__arm__)
#define KERNEL_ACTION_HAS_RESTORER 1
#define KERNEL_ACTION_SIZE 20
#elif defined(__riscv) && __riscv_xlen == 64
#define KERNEL_ACTION_HAS_RESTORER 0
#define KERNEL_ACTION_SIZE 24
#else
#error "the kernel's signal action layout of this architecture is not known here"
#endif

namespace os {

namespace {

/// The kernel's signal set: one bit per signal, signals 1 to _NSIG - 1.
constexpr std::size_t kernel_signal_words = (_NSIG - 1) / (8 * sizeof(unsigned long));

/// The kernel's form of a signal action, which rt_sigaction takes.
struct kernel_signal_action {
  void (*handler)(int) = nullptr;  // SIG_DFL
  unsigned long flags = 0;
#if KERNEL_ACTION_HAS_RESTORER
  void (*restorer)() = nullptr;
#endif
  unsigned long mask[kernel_signal_words] = {};
};
static_assert(sizeof(kernel_signal_action) == KERNEL_ACTION_SIZE,
              "rt_sigaction reads the kernel's own signal action, of another size");

// --- the code of the keeper and the tool: system calls only -------------------------------
// Their few retries after EINTR are written out: os/retry_posix.h is instrumented code, which
// they may not call.

CHILD_CODE void write_all_raw(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const long count = syscall(SYS_write, fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
}

// Reads up to `size` bytes, to the end of the stream; the count read, or -1.
CHILD_CODE long read_all_raw(int fd, void* out, std::size_t size) {
  char* bytes = static_cast<char*>(out);
  std::size_t received = 0;
  while (received < size) {
    const long count = syscall(SYS_read, fd, bytes + received, size - received);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return received == 0 ? -1 : static_cast<long>(received);
    if (count == 0) break;
    received += static_cast<std::size_t>(count);
  }
  return static_cast<long>(received);
}

// Closes the descriptors `first` to `last`: close_range where the kernel has it (5.9 on), else
// one close for each descriptor below the limit on open ones.
CHILD_CODE void close_descriptors(unsigned first, unsigned last) {
  if (first > last) return;
  if (syscall(SYS_close_range, first, last, 0) == 0) return;
  struct {
    unsigned long long current = 0, most = 0;
  } limit;
  unsigned long long top = 1 << 16;
  if (syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) == 0 && limit.current < top) {
    top = limit.current;
  }
  for (unsigned long long fd = first; fd <= last && fd < top; ++fd) syscall(SYS_close, fd);
}

// Closes every descriptor but the `count` in `kept`.
CHILD_CODE void close_all_but(const int* kept, int count) {
  for (int fd = 0; fd < 3; ++fd) {
    bool keep = false;
    for (int i = 0; i < count; ++i) keep = keep || kept[i] == fd;
    if (!keep) syscall(SYS_close, fd);
  }
  int sorted[8];
  int sorted_count = 0;
  for (int i = 0; i < count && sorted_count < 8; ++i) {
    if (kept[i] < 3) continue;
    int at = sorted_count++;
    while (at > 0 && sorted[at - 1] > kept[i]) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = kept[i];
  }
  unsigned next = 3;
  for (int i = 0; i < sorted_count; ++i) {
    const auto fd = static_cast<unsigned>(sorted[i]);
    if (fd < next) continue;
    if (fd > next) close_descriptors(next, fd - 1);
    next = fd + 1;
  }
  close_descriptors(next, ~0U);
}

// A descriptor at 3 or above, close-on-exec: `fd` itself, or a copy of it once `fd` is closed.
CHILD_CODE int above_the_streams_raw(int fd) {
  if (fd >= 3) return fd;
  const long moved = syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3);
  syscall(SYS_close, fd);
  return static_cast<int>(moved);
}

// The tool, from its fork to its exec. On failure it reports the error number through the
// plan's report pipe and ends.
CHILD_CODE void run_child(child_plan* plan) {
  int failure = 0;

  // Every signal at its default action: no handler of the suite may run in the tool, and no
  // signal the suite ignores stays ignored for it.
  kernel_signal_action default_action;
  for (int signal_number = 1; signal_number < _NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    syscall(SYS_rt_sigaction, signal_number, &default_action, nullptr, sizeof default_action.mask);
  }
  // A process group of its own, so that a terminal's Ctrl-C reaches the suite alone.
  if (syscall(SYS_setpgid, 0, 0) != 0) failure = errno;
  if (failure == 0 && syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) failure = errno;
  // A keeper that ended before the request was made sends no signal: end now instead.
  if (failure == 0 && syscall(SYS_getppid) != plan->parent) syscall(SYS_exit_group, 127);

  // The streams onto 0, 1 and 2. One below 3 is first moved above, so that no stream is
  // overwritten by another before it is placed.
  int sources[3] = {plan->streams[0], plan->streams[1], plan->streams[2]};
  for (int stream = 0; failure == 0 && stream < 3; ++stream) {
    if (sources[stream] >= 3) continue;
    const long moved = syscall(SYS_fcntl, sources[stream], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      failure = errno;
    } else {
      sources[stream] = static_cast<int>(moved);
    }
  }
  for (int stream = 0; failure == 0 && stream < 3; ++stream) {
    if (syscall(SYS_dup3, sources[stream], stream, 0) < 0) failure = errno;
  }
  // Nothing but the three streams reaches the tool, whatever was left open without
  // close-on-exec: the start pipe, itself close-on-exec, goes to 3 and all above it closes.
  int report = plan->start;
  if (failure == 0 && report != 3) {
    if (syscall(SYS_dup3, report, 3, O_CLOEXEC) < 0) {
      failure = errno;
    } else {
      report = 3;
    }
  }
  if (failure == 0) close_descriptors(4, ~0U);
  const unsigned long no_signals[kernel_signal_words] = {};
  if (failure == 0 &&
      syscall(SYS_rt_sigprocmask, SIG_SETMASK, no_signals, nullptr, sizeof no_signals) != 0) {
    failure = errno;
  }

  // The search of execvp: a candidate that is missing or not allowed leads to the next; a
  // refusal is reported over a later absence; any other failure ends the search.
  if (failure == 0) {
    failure = ENOENT;
    bool refused = false;
    for (std::size_t i = 0; i < plan->candidate_count; ++i) {
      syscall(SYS_execve, plan->candidates[i], plan->argv, plan->envp);
      failure = errno;
      if (failure == EACCES) {
        refused = true;
        continue;
      }
      if (failure == ENOENT || failure == ENOTDIR || failure == ESTALE || failure == ENODEV ||
          failure == ETIMEDOUT) {
        continue;
      }
      refused = false;
      break;
    }
    if (refused) failure = EACCES;
  }
  const start_message failed{start_kind::failure, failure};
  syscall(SYS_write, report, &failed, sizeof failed);
  syscall(SYS_exit_group, 127);
}

/// Text built in a buffer of fixed size, as the keeper builds paths.
struct raw_text {
  char bytes[96] = {};
  std::size_t length = 0;

  CHILD_CODE void add(const char* text) {
    while (*text != '\0' && length + 1 < sizeof bytes) bytes[length++] = *text++;
    bytes[length] = '\0';
  }
  CHILD_CODE void add_number(unsigned long long number) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0 && length + 1 < sizeof bytes) bytes[length++] = digits[--count];
    bytes[length] = '\0';
  }
};

CHILD_CODE raw_text proc_path(int pid, const char* leaf) {
  raw_text path;
  path.add("/proc/");
  path.add_number(static_cast<unsigned long long>(pid));
  path.add(leaf);
  return path;
}

// Reads a small file whole (up to `size` bytes); the count read, or -1.
CHILD_CODE long read_small_file(const char* path, char* out, std::size_t size) {
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const long count = read_all_raw(static_cast<int>(fd), out, size);
  syscall(SYS_close, fd);
  return count;
}

// Adds to `pids` the pids in a /proc children file (numbers separated by spaces), up to `room`.
CHILD_CODE int add_children_listed(const char* path, int* pids, int count, int room) {
  char text[1024];
  const long length = read_small_file(path, text, sizeof text);
  unsigned long long number = 0;
  bool in_number = false;
  for (long i = 0; i <= length && count < room; ++i) {
    const char c = i < length ? text[i] : ' ';
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<unsigned long long>(c - '0');
      in_number = true;
    } else if (in_number) {
      pids[count++] = static_cast<int>(number);
      number = 0;
      in_number = false;
    }
  }
  return count;
}

// The keeper's children and all their descendants, up to `room`, parents before children.
CHILD_CODE int members_now(int* pids, int room) {
  int count = add_children_listed("/proc/thread-self/children", pids, 0, room);
  for (int i = 0; i < count && count < room; ++i) {
    raw_text path = proc_path(pids[i], "/task/");
    path.add_number(static_cast<unsigned long long>(pids[i]));
    path.add("/children");
    count = add_children_listed(path.bytes, pids, count, room);
  }
  return count;
}

// The state letter of a process in /proc/<pid>/stat, which follows the last ')'; 'X' when
// the process is gone.
CHILD_CODE char state_of(int pid) {
  char text[512];
  const long length = read_small_file(proc_path(pid, "/stat").bytes, text, sizeof text);
  if (length <= 0) return 'X';
  long close_paren = -1;
  for (long i = 0; i < length; ++i) {
    if (text[i] == ')') close_paren = i;
  }
  if (close_paren < 0 || close_paren + 2 >= length) return 'X';
  return text[close_paren + 2];
}

// Whether the process has ended (a zombie, or gone).
CHILD_CODE bool has_ended_raw(int pid) {
  const char state = state_of(pid);
  return state == 'Z' || state == 'X';
}

// Stops the process and waits, a bounded number of looks, until it is stopped: a process in the
// middle of an exec stops once the exec is done, so its command line is its new one.
CHILD_CODE void hold_still(int pid) {
  syscall(SYS_kill, pid, SIGSTOP);
  for (int look = 0; look < 2000; ++look) {
    const char state = state_of(pid);
    if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return;
    syscall(SYS_sched_yield);
  }
}

// Whether one of the process's descriptors is the pipe `named` ("pipe:[<inode>]").
CHILD_CODE bool holds_pipe(int pid, const raw_text* named, int named_count) {
  const long folder = syscall(SYS_openat, AT_FDCWD, proc_path(pid, "/fd").bytes,
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  alignas(8) char entries[2048];
  bool holds = false;
  for (;;) {
    const long size = syscall(SYS_getdents64, folder, entries, sizeof entries);
    if (size <= 0) break;
    for (long at = 0; at < size && !holds;) {
      // linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
      unsigned short record = 0;
      __builtin_memcpy(&record, entries + at + 16, sizeof record);
      const char* name = entries + at + 19;
      if (name[0] >= '0' && name[0] <= '9') {
        char target[64];
        const long length = syscall(SYS_readlinkat, folder, name, target, sizeof target - 1);
        for (int i = 0; length > 0 && i < named_count && !holds; ++i) {
          holds = static_cast<std::size_t>(length) == named[i].length &&
                  __builtin_memcmp(target, named[i].bytes, named[i].length) == 0;
        }
      }
      at += record;
    }
    if (holds) break;
  }
  syscall(SYS_close, folder);
  return holds;
}

CHILD_CODE leftover_message describe_leftover(int pid, const raw_text* outputs, int output_count) {
  leftover_message described;
  described.pid = pid;
  described.holds_output = holds_pipe(pid, outputs, output_count) ? 1 : 0;
  const long length =
      read_small_file(proc_path(pid, "/cmdline").bytes, described.command, command_room);
  std::size_t kept = length > 0 ? static_cast<std::size_t>(length) : 0;
  for (std::size_t i = 0; i < kept; ++i) {
    if (described.command[i] == '\0') described.command[i] = ' ';
  }
  while (kept > 0 && described.command[kept - 1] == ' ') --kept;
  described.length = static_cast<unsigned>(kept);
  return described;
}

[[noreturn]] CHILD_CODE void keeper_exit() {
  for (;;) syscall(SYS_exit_group, 0);
}

// The tool's wait status once it has ended, left unreaped, so that its pid names it while the
// launch is ended; false while it runs (with `block`, waits until it has ended).
CHILD_CODE bool tool_has_ended(int tool, bool block, int& wait_status) {
  siginfo_t info{};
  const int options = WEXITED | WNOWAIT | __WALL | (block ? 0 : WNOHANG);
  for (;;) {
    const long waited = syscall(SYS_waitid, P_PID, tool, &info, options, nullptr);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0 || info.si_pid != tool) return false;
    break;
  }
  wait_status = info.si_code == CLD_EXITED
                    ? (info.si_status & 0xff) << 8
                    : (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
  return true;
}

// The members of the launch but the tool, up to `room`.
CHILD_CODE int others_now(int tool, int* pids, int room) {
  const int count = members_now(pids, room);
  int others = 0;
  for (int i = 0; i < count; ++i) {
    if (pids[i] != tool) pids[others++] = pids[i];
  }
  return others;
}

// Reaps every child of the keeper that has ended, noting the tool's status when the tool is
// among them. True when the keeper has no child left, running or not. Once the tool has
// ended, all it started that still runs is below a child of the keeper: its children came to
// the keeper before it ended, and theirs have a running parent or came to the keeper too. So
// a keeper with no child left has no leftover, and knows it without reading /proc.
CHILD_CODE bool reap_ended_children(int tool, bool& tool_ended, int& tool_status) {
  for (;;) {
    int status = 0;
    const long reaped = syscall(SYS_wait4, -1, &status, WNOHANG | __WALL, nullptr);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped == tool) {
      tool_ended = true;
      tool_status = status;
      continue;
    }
    if (reaped > 0) continue;
    return reaped < 0;
  }
}

// Ends every member of the launch and reaps all but the tool: what a member leaves comes to
// the keeper as the member ends, and is ended in the next round, until only the tool is left.
CHILD_CODE void end_every_member(int tool, bool& tool_ended, int& tool_status) {
  // Once the tool has ended, all its children are the keeper's: none is between two parents
  // while the members are listed.
  if (!tool_ended) syscall(SYS_kill, tool, SIGKILL);
  if (!tool_ended) tool_ended = tool_has_ended(tool, true, tool_status);
  for (;;) {
    int members[256];
    const int count = others_now(tool, members, 256);
    for (int i = 0; i < count; ++i) syscall(SYS_kill, members[i], SIGKILL);
    if (count == 0) return;
    // A member that is not the keeper's own child is reaped by its parent, or comes to the
    // keeper as its parent ends.
    for (int i = 0; i < count; ++i) {
      while (syscall(SYS_wait4, members[i], nullptr, __WALL, nullptr) < 0 && errno == EINTR) {
      }
    }
  }
}

// Reports the members still running once the tool has ended.
CHILD_CODE void report_leftovers(int report, int tool, int tool_status, const raw_text* outputs,
                                 int output_count) {
  int members[leftovers_named];
  const int count = others_now(tool, members, leftovers_named);
  leftover_message described[leftovers_named];
  int running = 0;
  // Held still, they are described as they are and start nothing more before they end.
  for (int i = 0; i < count; ++i) hold_still(members[i]);
  for (int i = 0; i < count; ++i) {
    if (has_ended_raw(members[i])) continue;
    described[running++] = describe_leftover(members[i], outputs, output_count);
  }
  const ended_message ended{tool_status, running};
  write_all_raw(report, &ended, sizeof ended);
  write_all_raw(report, described, sizeof described[0] * static_cast<std::size_t>(running));
}

// "pipe:[<inode>]", as /proc shows a descriptor on the pipe `fd` is on.
CHILD_CODE raw_text pipe_name(int fd) {
  raw_text name;
  struct stat about {};
  if (syscall(SYS_fstat, fd, &about) != 0) return name;
  name.add("pipe:[");
  name.add_number(static_cast<unsigned long long>(about.st_ino));
  name.add("]");
  return name;
}

CHILD_CODE int run_child_entry(void* plan) {
  run_child(static_cast<child_plan*>(plan));
  return 0;
}

}  // namespace

// Makes the thread area whose thread pointer is `thread_pointer` one the C library can use:
// on x86-64 it finds its thread control block through the block's own first word and its
// "self" word; elsewhere the area is only zeros.
CHILD_CODE void prepare_thread_area(char* thread_pointer) {
#if defined(__x86_64__)
  void** const control_block = reinterpret_cast<void**>(thread_pointer);
  control_block[0] = thread_pointer;
  control_block[2] = thread_pointer;
#else
  (void)thread_pointer;
#endif
}

// Starts the tool from the keeper. A keeper on memory of its own lends it to the tool, which
// starts on a stack of its own there while the keeper waits until it has exec'd or ended (the
// tool runs at once where the keeper ran, which costs less than a start beside the keeper on
// another processor); a keeper that is a copy of the suite makes a copy of itself.
static CHILD_CODE long start_tool(keeper_plan* plan) {
  if (plan->memory == nullptr) {
    const long tool = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (tool == 0) run_child(&plan->tool);
    return tool;
  }
  return clone(run_child_entry, plan->memory + tool_stack_top, CLONE_VM | CLONE_VFORK | SIGCHLD,
               &plan->tool);
}

// The keeper, from its start to its end. Every signal stays blocked: none of the suite's
// handlers runs here, a broken report pipe fails the write instead of ending the keeper, and
// the tool's end arrives through a signalfd.
[[noreturn]] CHILD_CODE void run_keeper(keeper_plan* plan) {
  start_message failed{start_kind::failure, 0};
  // Every signal stays blocked, so only SIGCHLD's action matters: ignored, as the suite may
  // have it, it would reap the tool before the keeper sees it end.
  kernel_signal_action default_action;
  syscall(SYS_rt_sigaction, SIGCHLD, &default_action, nullptr, sizeof default_action.mask);
  // A group of its own, away from the terminal's signals to the suite.
  syscall(SYS_setpgid, 0, 0);
  const int kept[] = {plan->tool.streams[0], plan->tool.streams[1], plan->tool.streams[2],
                      plan->control,         plan->report,          plan->tool.start};
  close_all_but(kept, 6);
  if (syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) failed.value = errno;
  unsigned long child_signal[kernel_signal_words] = {};
  child_signal[(SIGCHLD - 1) / (8 * sizeof(unsigned long))] |=
      1UL << ((SIGCHLD - 1) % (8 * sizeof(unsigned long)));
  long signals = -1;
  if (failed.value == 0) {
    signals = syscall(SYS_signalfd4, -1, child_signal, sizeof child_signal, SFD_CLOEXEC);
    if (signals < 0) failed.value = errno;
  }
  // The tool places its streams on 0, 1 and 2 before it moves the start pipe's end to 3.
  if (failed.value == 0) {
    const int start = above_the_streams_raw(plan->tool.start);
    if (start < 0) {
      failed.value = errno;
    } else {
      plan->tool.start = start;
    }
  }
  if (failed.value != 0) {
    write_all_raw(plan->tool.start, &failed, sizeof failed);
    keeper_exit();
  }

  const raw_text outputs[2] = {pipe_name(plan->tool.streams[1]), pipe_name(plan->tool.streams[2])};
  plan->tool.parent = static_cast<pid_t>(syscall(SYS_getpid));
  const long tool = start_tool(plan);
  const start_message told = tool < 0 ? start_message{start_kind::failure, errno}
                                      : start_message{start_kind::tool_pid, static_cast<int>(tool)};
  write_all_raw(plan->tool.start, &told, sizeof told);
  // The tool has exec'd or ended: closing the start pipe ends it for the suite. The tool's
  // streams are its alone from here: its readers see the end of its output once it and what
  // it started have closed them.
  syscall(SYS_close, plan->tool.start);
  for (int stream = 0; stream < 3; ++stream) syscall(SYS_close, plan->tool.streams[stream]);
  if (tool < 0) keeper_exit();
  bool tool_ended = false;
  int tool_status = 0;

  for (;;) {
    pollfd watched[2] = {{plan->control, POLLIN, 0}, {static_cast<int>(signals), POLLIN, 0}};
    if (syscall(SYS_ppoll, watched, 2, nullptr, nullptr, 0) < 0) continue;
    if (watched[0].revents != 0) {
      // Asked to end the launch, or the suite has gone: nothing the launch left is listed.
      end_every_member(static_cast<int>(tool), tool_ended, tool_status);
      const ended_message ended{tool_status, 0};
      write_all_raw(plan->report, &ended, sizeof ended);
      while (syscall(SYS_wait4, tool, nullptr, __WALL, nullptr) < 0 && errno == EINTR) {
      }
      keeper_exit();
    }
    if (watched[1].revents != 0) {
      signalfd_siginfo received[8];
      syscall(SYS_read, signals, received, sizeof received);
    }
    // The tool is reaped as soon as it has ended: from then on its pid may name another
    // process, and the suite names it no more once it has read the tool's end.
    const bool nothing_left = reap_ended_children(static_cast<int>(tool), tool_ended, tool_status);
    if (!tool_ended) continue;
    if (nothing_left) {
      const ended_message ended{tool_status, 0};
      write_all_raw(plan->report, &ended, sizeof ended);
      keeper_exit();
    }
    // The tool is reaped, so its pid excludes no member: one that a leftover started may have
    // been given it.
    constexpr int reaped_tool = -1;
    report_leftovers(plan->report, reaped_tool, tool_status, outputs, 2);
    end_every_member(reaped_tool, tool_ended, tool_status);
    keeper_exit();
  }
}

CHILD_CODE int run_keeper_entry(void* given) {
  // The plan is the starting thread's, which waits only until the tool has exec'd.
  keeper_plan plan = *static_cast<keeper_plan*>(given);
  run_keeper(&plan);
}

}  // namespace os

#endif
