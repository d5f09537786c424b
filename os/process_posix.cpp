// Child processes on POSIX: close-on-exec pipes, and a start (process_launch_*.cpp) that
// places the child's three ends onto 0, 1 and 2. Every pipe is created close-on-exec in one
// step, so a child started by one thread never inherits the pipe ends of a child that another
// thread is starting at the same moment.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/children.h"
#include "os/descriptor_posix.h"
#include "os/process.h"
#include "os/process_launch_posix.h"
#include "os/retry_posix.h"
#include "os/signal_names_posix.h"
#include "os/wait_status_posix.h"

extern char** environ;

namespace os {

launch_vectors::launch_vectors(const child_spec& spec) {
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

namespace {

int fd_of(std::intptr_t native) { return static_cast<int>(native); }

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

// Waits for a child of this process without reaping it, then forgets it before reaping it: a
// recorded pid always names a child of this process, never a stranger that was given the pid
// again. The raw wait status.
result<int> reap_recorded(pid_t pid) {
  siginfo_t info{};
  if (retry_on_interrupt(
          [&] { return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); }) < 0) {
    return last_error();
  }
  forget_child(pid);
  int raw = 0;
  if (retry_on_interrupt([&] { return waitpid(pid, &raw, 0); }) < 0) return last_error();
  return raw;
}

#if !defined(__linux__)
result<exit_status> wait_for(pid_t pid) {
  auto raw = reap_recorded(pid);
  if (!raw) return raw.failure();
  return decoded_wait_status(*raw);
}
#endif

}  // namespace

void pipe_end::close() {
  if (native_ != invalid) {
    ::close(fd_of(native_));
    native_ = invalid;
  }
}

result<std::size_t> pipe_end::read(void* out, std::size_t size) {
  const ssize_t count = retry_on_interrupt([&] { return ::read(fd_of(native_), out, size); });
  if (count < 0) return last_error();
  return static_cast<std::size_t>(count);
}

result<std::optional<std::size_t>> pipe_end::read_within(void* out, std::size_t size,
                                                         std::chrono::milliseconds patience) {
  pollfd watched{fd_of(native_), POLLIN, 0};
  const int ready =
      retry_on_interrupt([&] { return poll(&watched, 1, static_cast<int>(patience.count())); });
  if (ready < 0) return last_error();
  if (ready == 0) return std::optional<std::size_t>();
  auto count = read(out, size);
  if (!count) return count.failure();
  return std::optional<std::size_t>(*count);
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
    (void)retry_on_interrupt([&] { return sigtimedwait(&pipe_signal_, nullptr, &no_wait); });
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
    const ssize_t count = retry_on_interrupt(
        [&] { return ::write(fd_of(native_), bytes + written, size - written); });
    if (count < 0) {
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

  const child_streams streams{fd_of(child_input.native_), fd_of(child_output.native_),
                              fd_of(child_error.native_)};
  child_start_permit permit;
  if (!permit) return child_start_permit::refusal();
#if defined(__linux__)
  auto launched = launch_kept_child(spec, streams);
  if (!launched) return start_failure(launched.failure(), spec.program);
  (void)permit.record(launched->keeper, launched->control);

  child_process child;
  child.native_ = launched->tool;
  child.keeper_ = launched->keeper;
  child.control_ = launched->control;
  child.report_ = launched->report;
  child.keeper_memory_ = launched->memory;
#else
  auto launched = launch_child(spec, streams);
  if (!launched) return start_failure(launched.failure(), spec.program);
  const pid_t pid = *launched;
  (void)permit.record(pid);

  child_process child;
  child.native_ = pid;
#endif
  child.stdin_ = std::move(parent_input);
  child.stdout_ = std::move(parent_output);
  child.stderr_ = std::move(parent_error);
  return child;
}

#if defined(__linux__)
void child_process::release() noexcept {
  // Closing our ends first lets a child that waits for input, or writes output, come to an end.
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (keeper_ != -1 && !waited_) (void)wait();
  // The keeper is reaped, and forgotten, before its control socket closes.
  if (control_ != -1) ::close(fd_of(control_));
  if (report_ != -1) ::close(fd_of(report_));
  // A keeper that could not be reaped may still run on its memory.
  if (waited_) release_keeper_memory(keeper_memory_);
  keeper_memory_ = nullptr;
  native_ = keeper_ = control_ = report_ = -1;
}

result<exit_status> child_process::wait() {
  // The keeper reports the tool's end, ends what it left, reaps the tool and ends itself. A
  // keeper whose report was cut short is asked to end all the same.
  auto ending = read_kept_ending(fd_of(report_));
  if (!ending) ask_keeper_to_end(fd_of(control_));
  auto reaped = reap_recorded(static_cast<pid_t>(keeper_));
  if (!reaped) return reaped.failure();
  waited_ = true;
  if (!ending) return ending.failure();
  leftovers_ = std::move(ending->leftovers);
  return decoded_wait_status(ending->wait_status);
}

result<std::optional<exit_status>> child_process::try_wait() {
  if (!kept_child_has_ended(fd_of(report_))) return std::optional<exit_status>();
  auto ended = wait();
  if (!ended) return ended.failure();
  return std::optional<exit_status>(*ended);
}

void child_process::terminate() {
  if (control_ != -1) ask_keeper_to_end(fd_of(control_));
}

void child_process::end_with_what_it_started() {
  if (control_ != -1) ask_keeper_to_end(fd_of(control_));
}
#else
void child_process::release() noexcept {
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

result<std::optional<exit_status>> child_process::try_wait() {
  siginfo_t info{};
  if (retry_on_interrupt([&] {
        return waitid(P_PID, static_cast<id_t>(native_), &info, WEXITED | WNOWAIT | WNOHANG);
      }) < 0) {
    return last_error();
  }
  // No child has changed state: si_pid stays as it was cleared.
  if (info.si_pid == 0) return std::optional<exit_status>();
  auto ended = wait();
  if (!ended) return ended.failure();
  return std::optional<exit_status>(*ended);
}

void child_process::terminate() {
  if (native_ != -1 && !waited_) (void)::kill(static_cast<pid_t>(native_), SIGKILL);
}

void child_process::end_with_what_it_started() {
  if (native_ != -1) end_recorded_child(native_);
}
#endif

std::uint64_t child_process::id() const { return static_cast<std::uint64_t>(native_); }

std::string signal_name(int signal) { return signal_literal(signal); }

}  // namespace os
