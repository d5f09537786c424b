// Core file names from /proc/sys/kernel/core_pattern, which Linux expands per process: %p the
// pid, %e the executable's name (its first 15 bytes, as the kernel keeps it), %h the host name
// and %% a percent sign; core_uses_pid adds ".PID" to a pattern without %p. Systems without
// that file name no core file.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/bounded_read.h"
#include "os/core_file.h"

namespace os {

namespace {

std::string setting(const char* path) {
  auto text = read_file_prefix(path, 4096);
  if (!text) return {};
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return std::move(*text);
}

}  // namespace

std::optional<std::string> core_file_name(std::uint64_t process_id, std::string_view program) {
  const std::string pattern = setting("/proc/sys/kernel/core_pattern");
  // Empty: no such setting here. A pipe hands the core to a program; a slash writes it into
  // another folder.
  if (pattern.empty() || pattern.front() == '|' || pattern.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const std::string pid = std::to_string(process_id);
  std::string name;
  bool has_pid = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      name += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'p':
        name += pid;
        has_pid = true;
        break;
      case 'e':
        name += program.substr(0, 15);
        break;
      case 'h': {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
        name += host;
        break;
      }
      case '%':
        name += '%';
        break;
      default:
        return std::nullopt;  // a time, a signal, a user: not known here
    }
  }
  if (!has_pid && setting("/proc/sys/kernel/core_uses_pid") == "1") name += "." + pid;
  return name;
}

std::optional<std::chrono::system_clock::time_point> last_written(std::string_view path) {
  struct stat info {};
  if (stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  const auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace os
