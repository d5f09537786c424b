// Starting a child on Linux. posix_spawn cannot ask for a death signal, so the child is
// started here the way posix_spawn starts one: a clone that shares the suite's memory while
// the starting thread waits, and that makes only system calls until it execs. The child asks
// for SIGKILL when the thread that started it ends, so that a suite killed outright (SIGKILL,
// the out-of-memory killer) leaves none of its tools running. That thread is one that lasts
// as long as the process: the main thread, or one thread kept for the starts of all others,
// since a worker thread that ends would take its children with it.

#if defined(__linux__)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/process_launch_posix.h"
#include "os/thread.h"

// The thread sanitizer keeps state per thread that a child sharing the memory of its parent's
// thread would change under it: there the child gets a copy of the memory instead.
#if defined(__SANITIZE_THREAD__)
#define LAUNCH_WITH_OWN_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LAUNCH_WITH_OWN_MEMORY 1
#endif
#endif

// The child runs on memory it shares with the suite, so no sanitizer may record anything
// from it: its code is left uninstrumented and calls nothing but syscall().
#define CHILD_CODE __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

namespace os {

namespace {

/// Everything the child reads, prepared by the parent: the child may not allocate.
struct child_plan {
  const char* const* candidates = nullptr;  ///< the paths to exec, tried in order
  std::size_t candidate_count = 0;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int streams[3] = {-1, -1, -1};
  pid_t parent = 0;
  /// The error number of the step that failed, written by a child that shares this memory:
  /// final once the start returns, which waits until the child has exec'd or ended.
  int failure = 0;
  /// With a copy of the memory instead, where the child writes that error number. A
  /// successful exec closes it unwritten.
  int report = -1;
};

/// The kernel's form of a signal action, which rt_sigaction takes.
struct kernel_signal_action {
  void (*handler)(int) = nullptr;  // SIG_DFL
  unsigned long flags = 0;
#ifdef SA_RESTORER
  void (*restorer)() = nullptr;
#endif
  unsigned long mask = 0;
};

constexpr int highest_signal = 64;

// The child, from its clone to its exec. On failure it reports the error number through the
// plan and ends.
CHILD_CODE int run_child(void* argument) {
  child_plan* plan = static_cast<child_plan*>(argument);
  int failure = 0;

  // Every signal at its default action: no handler of the suite may run in a child that
  // shares its memory, and no signal the suite ignores stays ignored for the tool.
  kernel_signal_action default_action;
  for (int signal_number = 1; signal_number <= highest_signal; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    syscall(SYS_rt_sigaction, signal_number, &default_action, nullptr, sizeof default_action.mask);
  }
  // A process group of its own, so that a terminal's Ctrl-C reaches the suite alone and the
  // suite can end the child with everything it started.
  if (syscall(SYS_setpgid, 0, 0) != 0) failure = errno;
  if (failure == 0 && syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) failure = errno;
  // A parent that ended before the request was made sends no signal: end now instead.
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
  unsigned long no_signals = 0;
  if (failure == 0 &&
      syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, sizeof no_signals) != 0) {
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
  plan->failure = failure;
  if (plan->report >= 0) syscall(SYS_write, plan->report, &failure, sizeof failure);
  syscall(SYS_exit_group, 127);
  return 0;
}

/// What starting the clone gave: the child's pid, or the error number of the start.
struct clone_outcome {
  pid_t pid = -1;
  int failure = 0;
};

// Starts the child from the calling thread, which becomes its parent thread. Every signal is
// blocked meanwhile, so that no handler of the suite runs in the child before it has set the
// defaults.
clone_outcome clone_now(child_plan& plan) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  clone_outcome outcome;
#ifdef LAUNCH_WITH_OWN_MEMORY
  outcome.pid = fork();
  if (outcome.pid == 0) run_child(&plan);
  if (outcome.pid < 0) outcome.failure = errno;
#else
  // The child makes only system calls: a small stack is plenty.
  constexpr std::size_t child_stack_size = 64 * 1024;
  void* stack = mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    outcome.failure = errno;
  } else {
    outcome.pid = clone(run_child, static_cast<char*>(stack) + child_stack_size,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    if (outcome.pid < 0) outcome.failure = errno;
    munmap(stack, child_stack_size);
  }
#endif
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

/// A start waiting for the launching thread.
struct launch_request {
  child_plan* plan = nullptr;
  clone_outcome outcome;
  bool done = false;
};

/// The thread that starts the children of every thread but the main one, and its queue.
/// Made once and never destroyed: it serves until the process ends.
struct launching_thread {
  std::mutex lock;
  std::condition_variable arrived, done;
  std::deque<launch_request*> waiting;
  bool running = false;

  void serve() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock guard(lock);
    for (;;) {
      arrived.wait(guard, [this] { return !waiting.empty(); });
      launch_request* request = waiting.front();
      waiting.pop_front();
      guard.unlock();
      request->outcome = clone_now(*request->plan);
      guard.lock();
      request->done = true;
      done.notify_all();
    }
  }
};

launching_thread& launcher() {
  static launching_thread* const thread = new launching_thread;
  return *thread;
}

// Starts the child from a thread that lasts as long as the process.
result<clone_outcome> clone_from_lasting_thread(child_plan& plan) {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return clone_now(plan);
  launching_thread& thread = launcher();
  std::unique_lock guard(thread.lock);
  if (!thread.running) {
    auto started = native_thread::start("launcher", 0, [&thread] { thread.serve(); });
    if (!started) return started.failure();
    started->detach();
    thread.running = true;
  }
  launch_request request;
  request.plan = &plan;
  thread.waiting.push_back(&request);
  thread.arrived.notify_one();
  thread.done.wait(guard, [&request] { return request.done; });
  return request.outcome;
}

// The paths an exec of `program` tries: the program itself when it names a folder, else the
// program in each folder of PATH (an empty entry is the working directory).
std::vector<std::string> candidates_for(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* const path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    const auto end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (end == std::string_view::npos) return candidates;
    folders.remove_prefix(end + 1);
  }
}

#ifdef LAUNCH_WITH_OWN_MEMORY
// A close-on-exec descriptor at 3 or above, so that placing the streams cannot overwrite it.
result<int> above_the_streams(int fd) {
  if (fd >= 3) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int code = errno;
  ::close(fd);
  if (moved < 0) return error_from_code(code);
  return moved;
}

// Starts the child with a pipe for its report, and reads the report: complete once the
// child has exec'd or ended, when its copy of the writer closes (no other child holds one
// past its own exec).
result<clone_outcome> clone_and_read_report(child_plan& plan) {
  int report_fds[2];
  if (pipe2(report_fds, O_CLOEXEC) != 0) return last_error();
  descriptor reader(report_fds[0]);
  auto writer_fd = above_the_streams(report_fds[1]);
  if (!writer_fd) return writer_fd.failure();
  descriptor writer(*writer_fd);
  plan.report = writer.fd;
  auto outcome = clone_from_lasting_thread(plan);
  writer.close();
  if (!outcome || outcome->pid < 0) return outcome;
  std::size_t received = 0;
  while (received < sizeof plan.failure) {
    const ssize_t count = ::read(reader.fd, reinterpret_cast<char*>(&plan.failure) + received,
                                 sizeof plan.failure - received);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    received += static_cast<std::size_t>(count);
  }
  if (received != 0 && received != sizeof plan.failure) plan.failure = EIO;
  return outcome;
}
#else
// The child shares this memory and the start waits until it has exec'd or ended, so its
// report is in the plan when the start returns.
result<clone_outcome> clone_and_read_report(child_plan& plan) {
  return clone_from_lasting_thread(plan);
}
#endif

}  // namespace

result<pid_t> launch_child(const child_spec& spec, child_streams streams) {
  const launch_vectors vectors(spec);
  const std::vector<std::string> candidates = candidates_for(spec.program);
  std::vector<const char*> candidate_paths;
  for (const auto& candidate : candidates) candidate_paths.push_back(candidate.c_str());

  child_plan plan;
  plan.candidates = candidate_paths.data();
  plan.candidate_count = candidate_paths.size();
  plan.argv = vectors.argv.data();
  plan.envp = vectors.envp.data();
  plan.streams[0] = streams.input;
  plan.streams[1] = streams.output;
  plan.streams[2] = streams.error;
  plan.parent = getpid();

  auto outcome = clone_and_read_report(plan);
  if (!outcome) return outcome.failure();
  if (outcome->pid < 0) return error_from_code(outcome->failure);
  if (plan.failure == 0) return outcome->pid;
  // The child has ended or is about to: reap it, so that no failed start leaves a zombie.
  while (waitpid(outcome->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error_from_code(plan.failure);
}

}  // namespace os

#endif
