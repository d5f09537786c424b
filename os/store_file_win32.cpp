// Store files through the Win32 calls: CREATE_NEW, FlushFileBuffers and MoveFileExW; reads open
// the reparse point itself and check the file's type and attributes before reading it.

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

error failure_with_path(DWORD code, std::string_view path, const char* message) {
  error e = error_from_code(static_cast<int>(code));
  e.path = std::string(path);
  e.message = message;
  return e;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

status check_folder_can_be_made(std::string_view path) {
  std::string entry(path);
  for (;;) {
    const std::wstring wide = widen_text(entry);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return failure_at(entry);
      const std::string parent = parent_path(entry);
      // A relative path's first entry lives in the working directory, which exists.
      if (parent.empty() || parent == entry) return success();
      entry = parent;
      continue;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // Whether a link or junction leads anywhere shows only when it is opened through.
      file_handle through(CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (through.handle == INVALID_HANDLE_VALUE) return failure_at(entry);
      BY_HANDLE_FILE_INFORMATION information{};
      if (!GetFileInformationByHandle(through.handle, &information)) return failure_at(entry);
      attributes = information.dwFileAttributes;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return success();
    return failure_with_path(ERROR_DIRECTORY, entry, "not a folder");
  }
}

result<std::string> read_regular_file_prefix(std::string_view path, std::size_t most) {
  // The reparse point itself is opened, never what it leads to.
  file_handle file(CreateFileW(widen_text(path).c_str(), GENERIC_READ, share_all, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.handle, &information)) return failure_at(path);
  constexpr DWORD not_regular =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (GetFileType(file.handle) != FILE_TYPE_DISK || (information.dwFileAttributes & not_regular)) {
    return failure_with_path(ERROR_INVALID_PARAMETER, path, "not a regular file");
  }
  return read_handle_prefix(file.handle, most, path);
}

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
