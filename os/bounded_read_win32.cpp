// Bounded reads through ReadFile.

#include <windows.h>

#include <algorithm>
#include <string>

#include "os/bounded_read.h"
#include "os/file_handle_win32.h"
#include "os/wide_text.h"

namespace os {

result<std::string> read_handle_prefix(HANDLE handle, std::size_t most, std::string_view path) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < most) {
    // Taking the minimum first keeps the value at 65536 or less, so the narrowing to DWORD loses
    // nothing even for a huge `most`.
    const DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, most - bytes.size()));
    DWORD count = 0;
    if (!ReadFile(handle, buffer, wanted, &count, nullptr)) {
      const DWORD code = GetLastError();
      // ReadFile reports a pipe whose writer has closed as a failure. Here that is the normal end
      // of input, and the bytes gathered so far are returned.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
      error failure = error_from_code(static_cast<int>(code));
      failure.path = std::string(path);
      return failure;
    }
    // A successful read of zero bytes is how a file on disk signals its end.
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return bytes;
}

result<std::string> read_file_prefix(std::string_view path, std::size_t most) {
  // Full sharing lets the open succeed while another process holds the file open for writing or
  // deletion.
  file_handle file(CreateFileW(widen_text(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  return read_handle_prefix(file.handle, most, path);
}

result<std::string> read_standard_input_prefix(std::size_t most) {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  // A process without a console or redirection may have no standard input handle; that counts as
  // empty input, not as an error.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::string();
  return read_handle_prefix(handle, most);
}

}  // namespace os
