// Writable files through CreateFileW and WriteFile.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "os/file_writer.h"
#include "os/wide_text.h"

namespace os {

namespace {

// The class keeps the handle as an integer, so its header needs no Windows types.
// INVALID_HANDLE_VALUE converts to -1, the same value as `no_handle`.
HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

/// CreateFileW for writing with `disposition`; `flags` adds to the attributes.
result<std::intptr_t> open_for_writing(std::string_view path, DWORD disposition, DWORD flags) {
  const std::wstring wide = widen_text(path);
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The error code is taken before the path is copied, since later calls may change the thread's
    // last error.
    error failure = last_error();
    failure.path = std::string(path);
    return failure;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

}  // namespace

result<file_writer> file_writer::create(std::string_view path) {
  // CREATE_ALWAYS covers both cases: it makes a missing file and empties an existing one.
  result<std::intptr_t> file = open_for_writing(path, CREATE_ALWAYS, 0);
  if (!file) return file.failure();
  return file_writer(*file);
}

// A pipe name with no server fails at once on Windows: there is nothing to wait for.
result<file_writer> file_writer::create_without_waiting(std::string_view path) {
  return create(path);
}

result<file_writer> file_writer::create_new(std::string_view path) {
  // CREATE_NEW fails on any existing entry, a link included, and follows none.
  result<std::intptr_t> file = open_for_writing(path, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!file) return file.failure();
  return file_writer(*file);
}

status file_writer::write_all(std::string_view bytes) {
  // Reached after close() or after the file was moved from, even when `bytes` is empty.
  if (handle_ == no_handle) return error_from_code(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so a plain cast of exactly 4 GiB would become 0. Pieces of
    // at most 1 GiB avoid that: 2.5 GiB goes out as 1, 1 and 0.5.
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) {
      return last_error();
    }
    // Advances by what was really written, so a short write is continued from where it stopped.
    bytes.remove_prefix(written);
  }
  return success();
}

status file_writer::close() {
  if (handle_ == no_handle) return success();
  // The member is cleared before the call, so even a failed close is not repeated by a later
  // close() or the destructor.
  if (!CloseHandle(handle_of(std::exchange(handle_, no_handle)))) return last_error();
  return success();
}

}  // namespace os
