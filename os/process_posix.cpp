// Child processes on POSIX: posix_spawn with close-on-exec pipes.
// Every pipe is created close-on-exec in one step, and only the spawn's file actions move the
// child's three ends onto 0, 1 and 2, so a child started by one thread never inherits the pipe
// ends of a child that another thread is starting at the same moment.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/children.h"
#include "os/process.h"

extern char** environ;

namespace os {

namespace {

int fd_of(std::intptr_t native) { return static_cast<int>(native); }

// The posix_spawn family reports a failure by its return value, an error number; errno is
// left as it was.
status spawn_call(int code) {
  if (code != 0) return error_from_code(code);
  return success();
}

// The spawn's attributes: default dispositions for every signal and an empty mask, whatever
// the suite itself ignores or blocks; and a process group of the child's own, so that a
// terminal's Ctrl-C reaches the suite alone, and the suite can end the child with everything
// it started. `made` tells whether every step succeeded; only initialised attributes are
// destroyed.
struct spawn_attributes {
  posix_spawnattr_t attributes{};
  status made = success();
  bool initialised = false;

  spawn_attributes() {
    made = spawn_call(posix_spawnattr_init(&attributes));
    if (!made) return;
    initialised = true;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    made = spawn_call(posix_spawnattr_setsigdefault(&attributes, &all));
    if (made) made = spawn_call(posix_spawnattr_setsigmask(&attributes, &none));
    if (made) made = spawn_call(posix_spawnattr_setpgroup(&attributes, 0));
    if (made) {
      made = spawn_call(posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
    }
  }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  // Nothing is left to undo when destroying fails.
  ~spawn_attributes() {
    if (initialised) (void)posix_spawnattr_destroy(&attributes);
  }
};

// The file actions of one spawn. `made` tells whether they could be initialised; every action
// added reports its own failure. Only initialised actions are destroyed.
struct file_actions {
  posix_spawn_file_actions_t actions{};
  status made;

  file_actions() : made(spawn_call(posix_spawn_file_actions_init(&actions))) {}
  file_actions(const file_actions&) = delete;
  file_actions& operator=(const file_actions&) = delete;
  // Nothing is left to undo when destroying fails.
  ~file_actions() {
    if (made) (void)posix_spawn_file_actions_destroy(&actions);
  }

  status add_dup2(int from, int to) {
    return spawn_call(posix_spawn_file_actions_adddup2(&actions, from, to));
  }
};

// The argument vector and environment of one spawn, with the storage they point into.
struct spawn_vectors {
  std::vector<std::string> argument_text;
  std::vector<std::string> override_text;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit spawn_vectors(const child_spec& spec) {
    argument_text.push_back(spec.program);
    argument_text.insert(argument_text.end(), spec.arguments.begin(), spec.arguments.end());
    for (auto& argument : argument_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Inherited variables are passed on byte for byte unless an override names them.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!is_overridden(text.substr(0, text.find('=')), spec.environment_overrides)) {
        envp.push_back(*entry);
      }
    }
    for (const auto& change : overrides_in_effect(spec.environment_overrides)) {
      override_text.push_back(change.name + "=" + change.value);
    }
    for (auto& entry : override_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

// Room asked for in each pipe: a child's large output then needs fewer trips through the
// scheduler. The system may grant less, which is no error.
constexpr int pipe_room = 1 << 20;

// A pipe whose both ends are close-on-exec from the start.
status make_pipe(pipe_end& read_end, pipe_end& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return last_error();
#ifdef F_SETPIPE_SZ
  (void)fcntl(fds[0], F_SETPIPE_SZ, pipe_room);
#endif
  read_end = pipe_end(fds[0]);
  write_end = pipe_end(fds[1]);
  return success();
}

// A failure to start `program`, naming it: of the spawn, or of preparing it.
error start_failure(error e, const std::string& program) {
  e.path = program;
  return e;
}

result<exit_status> wait_for(pid_t pid) {
  // Waits without reaping and forgets the child before reaping it: a recorded pid always
  // names a child of this process, never a stranger that was given the pid again.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return last_error();
  }
  forget_child(pid);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return last_error();
  }
  exit_status ended;
  if (WIFEXITED(raw)) {
    ended.code = static_cast<std::uint32_t>(WEXITSTATUS(raw));
  } else if (WIFSIGNALED(raw)) {
    ended.signal = WTERMSIG(raw);
  }
  return ended;
}

}  // namespace

void pipe_end::close() {
  if (native_ != invalid) {
    ::close(fd_of(native_));
    native_ = invalid;
  }
}

result<std::size_t> pipe_end::read(void* out, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd_of(native_), out, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return last_error();
  }
}

namespace {

// Keeps a write to a pipe whose reader has gone from ending the process, whatever the
// process's SIGPIPE disposition: the signal is blocked for this thread while it writes, and a
// SIGPIPE the write raised is taken off the thread's pending set before the mask is restored.
class broken_pipe_guard {
 public:
  broken_pipe_guard() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_mask_);
  }
  broken_pipe_guard(const broken_pipe_guard&) = delete;
  broken_pipe_guard& operator=(const broken_pipe_guard&) = delete;

  void consume_raised_signal() {
    if (already_pending_) return;
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal_, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
  }
  ~broken_pipe_guard() { pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr); }

 private:
  sigset_t pipe_signal_;
  sigset_t previous_mask_;
  bool already_pending_ = false;
};

}  // namespace

status pipe_end::write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  broken_pipe_guard guard;
  while (written < size) {
    const ssize_t count = ::write(fd_of(native_), bytes + written, size - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (code == EPIPE) guard.consume_raised_signal();
      return error_from_code(code);
    }
    written += static_cast<std::size_t>(count);
  }
  return success();
}

result<child_process> child_process::start(const child_spec& spec) {
  pipe_end child_input, parent_input, parent_output, child_output, parent_error, child_error;
  if (auto made = make_pipe(child_input, parent_input); !made) return made.failure();
  if (auto made = make_pipe(parent_output, child_output); !made) return made.failure();
  if (auto made = make_pipe(parent_error, child_error); !made) return made.failure();

  file_actions actions;
  status prepared = actions.made;
  if (prepared) prepared = actions.add_dup2(fd_of(child_input.native_), 0);
  if (prepared) prepared = actions.add_dup2(fd_of(child_output.native_), 1);
  if (prepared) prepared = actions.add_dup2(fd_of(child_error.native_), 2);
  if (!prepared) return start_failure(prepared.failure(), spec.program);
  spawn_attributes attributes;
  if (!attributes.made) return start_failure(attributes.made.failure(), spec.program);
  spawn_vectors vectors(spec);

  child_start_permit permit;
  if (!permit) return child_start_permit::refusal();
  pid_t pid = 0;
  if (auto spawned = spawn_call(posix_spawnp(&pid, spec.program.c_str(), &actions.actions,
                                             &attributes.attributes, vectors.argv.data(),
                                             vectors.envp.data()));
      !spawned) {
    return start_failure(spawned.failure(), spec.program);
  }
  (void)permit.record(pid);

  child_process child;
  child.native_ = pid;
  child.stdin_ = std::move(parent_input);
  child.stdout_ = std::move(parent_output);
  child.stderr_ = std::move(parent_error);
  return child;
}

child_process::child_process(child_process&& other) noexcept
    : native_(other.native_),
      waited_(other.waited_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  other.native_ = -1;
}

child_process& child_process::operator=(child_process&& other) noexcept {
  if (this != &other) {
    stdin_.close();
    stdout_.close();
    stderr_.close();
    if (native_ != -1 && !waited_) (void)wait_for(static_cast<pid_t>(native_));
    native_ = other.native_;
    waited_ = other.waited_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    other.native_ = -1;
  }
  return *this;
}

child_process::~child_process() {
  // Closing our ends first lets a child that waits for input, or writes output, come to an end.
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (native_ != -1 && !waited_) (void)wait_for(static_cast<pid_t>(native_));
  native_ = -1;
}

result<exit_status> child_process::wait() {
  auto ended = wait_for(static_cast<pid_t>(native_));
  if (ended) waited_ = true;
  return ended;
}

std::uint64_t child_process::id() const { return static_cast<std::uint64_t>(native_); }

void child_process::terminate() {
  if (native_ != -1 && !waited_) (void)::kill(static_cast<pid_t>(native_), SIGKILL);
}

}  // namespace os
