// Reading the start of a file through the POSIX calls.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/file_prefix.h"

namespace os {
namespace {

// A file descriptor, closed when the owner goes.
struct open_file {
  int fd = -1;
  explicit open_file(int value) : fd(value) {}
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file() {
    if (fd >= 0) ::close(fd);
  }
};

error failure_at(std::string_view path) {
  error e = last_error();
  e.path = std::string(path);
  return e;
}

}  // namespace

result<std::string> read_file_prefix(std::string_view path, std::size_t limit) {
  const std::string text(path);
  open_file file(::open(text.c_str(), O_RDONLY | O_CLOEXEC));
  // The error is built before `file` is destroyed, so the close in its destructor cannot overwrite
  // errno first.
  if (file.fd < 0) return failure_at(path);
  std::string bytes;
  char buffer[65536];
  // With a limit of 0 nothing is read, but the file has already been opened, so a missing file is
  // still an error.
  while (bytes.size() < limit) {
    // Never asks for more than is still allowed: a limit of 70000 gives requests of at most 65536
    // and then, after a full read, 4464.
    const std::size_t wanted = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t count = ::read(file.fd, buffer, wanted);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure_at(path);
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

}  // namespace os
