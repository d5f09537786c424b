// Store files through the Win32 calls: CREATE_NEW, FlushFileBuffers and MoveFileExW.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/store_file.h"
#include "os/wide_text.h"

namespace os {
namespace {

// The file was created by us: write, flush and close it, or report why not.
status fill_new_file(file_handle& file, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.handle, bytes.data(), chunk, &written, nullptr)) return failure_at(path);
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.handle)) return failure_at(path);
  if (!file.close()) return failure_at(path);
  return success();
}

// Another process holding one of the files open (a reader, a virus scanner) makes a move fail
// for a moment; these are the codes it fails with.
bool is_transient(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED;
}

// MoveFileExW, retried for about two seconds while the failure is transient.
status move_file(std::string_view from, std::string_view to, DWORD flags) {
  const std::wstring source = widen_text(from);
  const std::wstring destination = widen_text(to);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    if (MoveFileExW(source.c_str(), destination.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
      return success();
    }
    const DWORD code = GetLastError();
    if (!is_transient(code) || std::chrono::steady_clock::now() >= give_up) {
      error e = error_from_code(static_cast<int>(code));
      e.path = std::string(to);
      return e;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

}  // namespace

status create_private_folders(std::string_view path) {
  // The user's profile permissions apply to folders as they are: nothing to tighten here.
  return create_directories(path);
}

status write_new_private_file(std::string_view path, std::string_view bytes) {
  const std::wstring wide = widen_text(path);
  file_handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  auto filled = fill_new_file(file, bytes, path);
  if (!filled) {
    if (file.handle != INVALID_HANDLE_VALUE) file.close();
    DeleteFileW(wide.c_str());
  }
  return filled;
}

status publish_without_replacing(std::string_view from, std::string_view to) {
  return move_file(from, to, 0);
}

status publish_replacing(std::string_view from, std::string_view to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

status flush_folder(std::string_view) { return success(); }

result<std::chrono::system_clock::time_point> last_write_time(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen_text(path).c_str(), GetFileExInfoStandard, &data)) {
    return failure_at(path);
  }
  // FILETIME counts 100-nanosecond ticks from 1601-01-01.
  using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr std::int64_t ticks_from_1601_to_1970 = 116'444'736'000'000'000LL;
  const std::int64_t since_1601 = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          ticks(since_1601 - ticks_from_1601_to_1970)));
}

}  // namespace os
