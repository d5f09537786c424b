#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/standard_streams.h"

namespace os {
namespace {

status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

}  // namespace

status write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }
status write_standard_error(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

result<std::string> read_standard_input() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace os
