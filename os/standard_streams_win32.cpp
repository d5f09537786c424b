/*
 * Reads and writes the standard streams through their Win32 handles. A process that has no such
 * stream is not an error: output to it succeeds and input from it is empty.
 */
#include <windows.h>

#include "os/standard_streams.h"

namespace os {
namespace {

status write_all(DWORD which, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  if (handle == nullptr) return success();  // no such stream: nothing to write to
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so each call is capped at 1 GiB; 2.5 GiB goes out in at
    // least three calls.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return success();
}

}  // namespace

status write_standard_output(std::string_view bytes) { return write_all(STD_OUTPUT_HANDLE, bytes); }
status write_standard_error(std::string_view bytes) { return write_all(STD_ERROR_HANDLE, bytes); }

void ignore_broken_pipe_signal() {}

void end_as_a_closed_pipe_ends() {
  constexpr UINT closed_pipe_status = 128 + 13;  // 13: SIGPIPE's number where it exists
  ExitProcess(closed_pipe_status);
}

result<std::string> read_standard_input() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD code = GetLastError();
      // When the writer closes its end of a pipe, ReadFile fails instead of returning zero bytes,
      // so these codes count as the normal end of input.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return bytes;
      return error_from_code(static_cast<int>(code));
    }
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

}  // namespace os
