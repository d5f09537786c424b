// Bounded reads through read(2).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "os/bounded_read.h"
#include "os/descriptor_posix.h"
#include "os/retry_posix.h"

namespace os {

// Both bounded reads share one loop, which gathers bytes until the limit or the end of the input,
// whichever comes first. A failed read discards what was gathered and returns the error.
result<std::string> read_descriptor_prefix(int fd, std::size_t most, std::string_view path) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < most) {
    // Capping each request keeps bytes past the limit unread: for 70000, a full first read of
    // 65536 leaves 4464 to ask for.
    const std::size_t wanted = std::min(sizeof buffer, most - bytes.size());
    const ssize_t count = retry_on_interrupt([&] { return ::read(fd, buffer, wanted); });
    if (count < 0) return failure_at(path);
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

result<std::string> read_file_prefix(std::string_view path, std::size_t most) {
  descriptor file(open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return failure_at(path);
  return read_descriptor_prefix(file.fd, most, path);
}

result<std::string> read_standard_input_prefix(std::size_t most) {
  return read_descriptor_prefix(STDIN_FILENO, most);
}

}  // namespace os
