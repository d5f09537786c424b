// Reading the start of a file through the Win32 calls.

#include <windows.h>

#include <algorithm>

#include "os/file_prefix.h"
#include "os/wide_text.h"

namespace os {
namespace {

// A kernel handle, closed when the owner goes.
struct open_file {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit open_file(HANDLE value) : handle(value) {}
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

error failure_at(std::string_view path) {
  error e = last_error();
  e.path = std::string(path);
  return e;
}

}  // namespace

result<std::string> read_file_prefix(std::string_view path, std::size_t limit) {
  // Sharing all three kinds of access lets the open succeed while another process holds the file
  // open for writing, and lets others rename or delete it meanwhile.
  open_file file(CreateFileW(widen_text(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    // The minimum is at most 65536, so the narrowing to DWORD loses nothing even when `limit` is
    // larger than 32 bits can hold.
    const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - bytes.size()));
    DWORD count = 0;
    // A failure part way drops the bytes gathered so far; the caller gets either the prefix or an
    // error.
    if (!ReadFile(file.handle, buffer, wanted, &count, nullptr)) return failure_at(path);
    // A successful read of no bytes is the end of the file, reached before the limit.
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return bytes;
}

}  // namespace os
