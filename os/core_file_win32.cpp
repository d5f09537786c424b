// Windows writes no core files into a process's working folder; a file's last write is its
// attributes' time.

#include <windows.h>

#include "os/core_file.h"
#include "os/wide_text.h"

namespace os {

std::optional<std::string> core_file_name(std::uint64_t, std::string_view) { return std::nullopt; }

std::optional<std::chrono::system_clock::time_point> last_written(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen_text(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
  constexpr std::uint64_t from_1601_to_1970 = 116444736000000000ULL;
  if (ticks.QuadPart < from_1601_to_1970) return std::nullopt;
  const auto since_epoch = std::chrono::nanoseconds((ticks.QuadPart - from_1601_to_1970) * 100);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace os
