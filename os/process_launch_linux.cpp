// Starting a child on Linux. posix_spawn cannot ask for a death signal, so the child is
// started here the way posix_spawn starts one: a clone that shares the suite's memory while
// the starting thread waits, and that makes only system calls until it execs. The child asks
// for SIGKILL when the thread that started it ends, so that a suite killed outright (SIGKILL,
// the out-of-memory killer) leaves none of its tools running. That thread is one that lasts
// as long as the process: the main thread, or one of the starter threads kept for all other
// threads, since a worker thread that ends would take its children with it. Each start from
// another thread borrows an idle starter, or makes one when all are busy, so starts from
// parallel workers run side by side: there are as many starters as starts ever ran at once.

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
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/process_launch_posix.h"
#include "os/thread.h"

// The thread sanitizer keeps state per thread that a child sharing the memory of its parent's
// thread would change under it: there the child gets a copy of the memory instead. Either way
// the child reports a failed start the same way, through a pipe.
#if defined(__SANITIZE_THREAD__)
#define LAUNCH_WITH_OWN_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LAUNCH_WITH_OWN_MEMORY 1
#endif
#endif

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
  /// Where the child writes the error number of the step that failed. A successful exec
  /// closes it unwritten.
  int report = -1;
};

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

// The child, from its clone to its exec. On failure it reports the error number through the
// plan's report pipe and ends.
CHILD_CODE int run_child(void* argument) {
  child_plan* plan = static_cast<child_plan*>(argument);
  int failure = 0;

  // Every signal at its default action: no handler of the suite may run in a child that
  // shares its memory, and no signal the suite ignores stays ignored for the tool.
  kernel_signal_action default_action;
  for (int signal_number = 1; signal_number < _NSIG; ++signal_number) {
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
  syscall(SYS_write, plan->report, &failure, sizeof failure);
  syscall(SYS_exit_group, 127);
  return 0;
}

// Starts the child from the calling thread, which becomes its parent thread. Every signal is
// blocked meanwhile, so that no handler of the suite runs in the child before it has set the
// defaults.
result<pid_t> clone_now(child_plan& plan) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pid_t pid = -1;
  int failure = 0;
#ifdef LAUNCH_WITH_OWN_MEMORY
  pid = fork();
  if (pid == 0) run_child(&plan);
  if (pid < 0) failure = errno;
#else
  // The child makes only system calls: a small stack is plenty.
  constexpr std::size_t child_stack_size = 64 * 1024;
  void* stack = mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    failure = errno;
  } else {
    pid = clone(run_child, static_cast<char*>(stack) + child_stack_size,
                CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    if (pid < 0) failure = errno;
    munmap(stack, child_stack_size);
  }
#endif
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return error_from_code(failure);
  return pid;
}

/// A thread that lasts as long as the process and starts children for other threads, one
/// start at a time. It is made when no idle one is left and never destroyed.
struct starter {
  std::mutex lock;
  std::condition_variable changed;
  child_plan* plan = nullptr;  ///< the start asked for; null once it is answered
  result<pid_t> outcome = pid_t{-1};

  // Runs on the starter's own thread, with every signal blocked.
  void serve() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return plan != nullptr; });
      child_plan& asked = *plan;
      guard.unlock();
      result<pid_t> started = clone_now(asked);
      guard.lock();
      outcome = std::move(started);
      plan = nullptr;
      changed.notify_all();
    }
  }

  // Called from the thread that asks; waits for the answer.
  result<pid_t> start(child_plan& asked) {
    std::unique_lock guard(lock);
    plan = &asked;
    changed.notify_all();
    changed.wait(guard, [this] { return plan == nullptr; });
    return outcome;
  }
};

/// The starters that are not starting anything right now.
struct idle_starters {
  std::mutex lock;
  std::vector<starter*> idle;

  // An idle starter, or a new one when every starter is busy.
  result<starter*> borrow() {
    {
      std::lock_guard guard(lock);
      if (!idle.empty()) {
        starter* found = idle.back();
        idle.pop_back();
        return found;
      }
    }
    auto* made = new starter;
    auto started = native_thread::start("starter", 0, [made] { made->serve(); });
    if (!started) {
      delete made;
      return started.failure();
    }
    started->detach();
    return made;
  }

  void give_back(starter* done) {
    std::lock_guard guard(lock);
    idle.push_back(done);
  }
};

idle_starters& starters() {
  static idle_starters* const all = new idle_starters;
  return *all;
}

// Starts the child from a thread that lasts as long as the process.
result<pid_t> clone_from_lasting_thread(child_plan& plan) {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return clone_now(plan);
  auto borrowed = starters().borrow();
  if (!borrowed) return borrowed.failure();
  auto started = (*borrowed)->start(plan);
  starters().give_back(*borrowed);
  return started;
}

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

// A close-on-exec descriptor at 3 or above, so that placing the streams cannot overwrite it.
result<int> above_the_streams(int fd) {
  if (fd >= 3) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int code = errno;
  ::close(fd);
  if (moved < 0) return error_from_code(code);
  return moved;
}

// The error number a child wrote to its report pipe, or 0 when it wrote none: complete once
// the child has exec'd or ended, when its copy of the writer closes (no other child holds one
// past its own exec).
int read_report(const descriptor& reader) {
  int failure = 0;
  std::size_t received = 0;
  while (received < sizeof failure) {
    const ssize_t count =
        ::read(reader.fd, reinterpret_cast<char*>(&failure) + received, sizeof failure - received);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    received += static_cast<std::size_t>(count);
  }
  if (received != 0 && received != sizeof failure) return EIO;
  return received == 0 ? 0 : failure;
}

}  // namespace

result<pid_t> launch_child(const child_spec& spec, child_streams streams) {
  const launch_vectors vectors(spec);
  const std::vector<std::string> candidates = candidates_for(spec.program, spec.search_path);
  std::vector<const char*> candidate_paths;
  for (const auto& candidate : candidates) candidate_paths.push_back(candidate.c_str());

  int report_fds[2];
  if (pipe2(report_fds, O_CLOEXEC) != 0) return last_error();
  const descriptor reader(report_fds[0]);
  auto writer_fd = above_the_streams(report_fds[1]);
  if (!writer_fd) return writer_fd.failure();
  descriptor writer(*writer_fd);

  child_plan plan;
  plan.candidates = candidate_paths.data();
  plan.candidate_count = candidate_paths.size();
  plan.argv = vectors.argv.data();
  plan.envp = vectors.envp.data();
  plan.streams[0] = streams.input;
  plan.streams[1] = streams.output;
  plan.streams[2] = streams.error;
  plan.parent = getpid();
  plan.report = writer.fd;

  auto started = clone_from_lasting_thread(plan);
  writer.close();
  if (!started) return started;
  const int failure = read_report(reader);
  if (failure == 0) return started;
  // The child has ended or is about to: reap it, so that no failed start leaves a zombie.
  while (waitpid(*started, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error_from_code(failure);
}

}  // namespace os

#endif
