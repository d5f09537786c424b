/*
 * Moves bytes through the three standard descriptors with bare read and write calls, repeating
 * interrupted ones and returning other failures as errors. The two writers share one loop; the
 * broken pipe functions change how SIGPIPE acts for the whole process.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/retry_posix.h"
#include "os/standard_streams.h"

namespace os {
namespace {

status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return last_error();
    // A write may take only part of the bytes, so the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

}  // namespace

status write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }
status write_standard_error(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

void end_as_a_closed_pipe_ends() {
  // Default action and unblocking come before the raise: an ignored SIGPIPE would be dropped and a
  // blocked one left pending.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &broken_pipe, nullptr);
  std::raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // not reached: the default action ends the process
}

result<std::string> read_standard_input() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got =
        retry_on_interrupt([&] { return ::read(STDIN_FILENO, buffer, sizeof buffer); });
    if (got < 0) return last_error();
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace os
