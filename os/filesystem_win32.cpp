// Files and directories through the Win32 calls; paths are converted to UTF-16 at each call.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "os/filesystem.h"
#include "os/wide_text.h"

namespace os {

const char path_separator = '\\';

namespace {

error failure_at(std::string_view path) {
  error e = last_error();
  e.path = std::string(path);
  return e;
}

// A kernel handle, closed when the owner goes.
struct file_handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit file_handle(HANDLE value) : handle(value) {}
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// A directory search, closed when the owner goes.
struct directory_search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit directory_search(HANDLE value) : handle(value) {}
  directory_search(const directory_search&) = delete;
  directory_search& operator=(const directory_search&) = delete;
  ~directory_search() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

bool is_dot_entry(const wchar_t* name) {
  const std::wstring_view text(name);
  return text == L"." || text == L"..";
}

// The attributes of what a path finally names, links followed; nothing when it cannot be opened.
bool target_attributes(std::string_view path, DWORD& attributes) {
  const std::wstring wide = widen_text(path);
  file_handle file(CreateFileW(wide.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.handle, &info)) return false;
  attributes = info.dwFileAttributes;
  return true;
}

// Removes one entry that is not a directory to descend into; read-only files included.
bool remove_entry(const std::wstring& wide, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(wide.c_str()) != 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(wide.c_str()) != 0;
}

// Removes a directory's contents and then the directory, never descending through a
// reparse point (junction or link): such an entry is removed as itself.
status remove_directory_tree(const std::string& path) {
  const std::wstring pattern = widen_text(join_path(path, "*"));
  WIN32_FIND_DATAW found{};
  {
    directory_search search(FindFirstFileW(pattern.c_str(), &found));
    if (search.handle == INVALID_HANDLE_VALUE) return failure_at(path);
    do {
      if (is_dot_entry(found.cFileName)) continue;
      const std::string entry_path = join_path(path, narrow_text(found.cFileName));
      const DWORD attributes = found.dwFileAttributes;
      const bool descend = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (descend) {
        if (auto removed = remove_directory_tree(entry_path); !removed) return removed;
      } else if (!remove_entry(widen_text(entry_path), attributes)) {
        return failure_at(entry_path);
      }
    } while (FindNextFileW(search.handle, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) return failure_at(path);
  }
  if (!RemoveDirectoryW(widen_text(path).c_str())) return failure_at(path);
  return success();
}

}  // namespace

bool is_absolute_path(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
         (path[1] == '\\' || path[1] == '/');
}

result<std::string> temporary_directory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0) return last_error();
  std::wstring wide(buffer, length);
  if (wide.size() > 1 && wide.back() == L'\\') wide.pop_back();
  return narrow_text(wide);
}

result<std::string> current_directory() {
  DWORD capacity = MAX_PATH;
  std::wstring buffer;
  for (;;) {
    buffer.assign(capacity, L'\0');
    const DWORD length = GetCurrentDirectoryW(capacity, buffer.data());
    if (length == 0) return last_error();
    if (length < capacity) {
      buffer.resize(length);
      return narrow_text(buffer);
    }
    capacity = length;
  }
}

result<std::string> executable_path() {
  DWORD capacity = MAX_PATH;
  std::wstring buffer;
  for (;;) {
    buffer.assign(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
    if (length == 0) return last_error();
    if (length < capacity) {
      buffer.resize(length);
      return narrow_text(buffer);
    }
    capacity *= 2;
  }
}

status create_directory(std::string_view path, bool) {
  if (!CreateDirectoryW(widen_text(path).c_str(), nullptr)) return failure_at(path);
  return success();
}

status create_directories(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(widen_text(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return success();
    return error{ERROR_ALREADY_EXISTS, error_kind::already_exists,
                 "Cannot create a file when that file already exists.", std::string(path)};
  }
  const std::string parent = parent_path(path);
  if (!parent.empty() && parent != path) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (!CreateDirectoryW(widen_text(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return failure_at(path);
  }
  return success();
}

status write_file(std::string_view path, std::string_view bytes) {
  file_handle file(CreateFileW(widen_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file.handle, bytes.data() + written, chunk, &count, nullptr)) {
      return failure_at(path);
    }
    written += count;
  }
  const HANDLE handle = file.handle;
  file.handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return failure_at(path);
  return success();
}

result<std::string> read_file(std::string_view path) {
  file_handle file(CreateFileW(widen_text(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.handle, buffer, sizeof buffer, &count, nullptr)) return failure_at(path);
    if (count == 0) return bytes;
    bytes.append(buffer, count);
  }
}

bool is_regular_file(std::string_view path) {
  DWORD attributes = 0;
  return target_attributes(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool path_exists(std::string_view path) {
  DWORD attributes = 0;
  return target_attributes(path, attributes);
}

status rename_path(std::string_view from, std::string_view to) {
  if (!MoveFileExW(widen_text(from).c_str(), widen_text(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failure_at(from);
  }
  return success();
}

status remove_file(std::string_view path) {
  if (!DeleteFileW(widen_text(path).c_str())) return failure_at(path);
  return success();
}

result<std::vector<std::string>> list_directory(std::string_view path) {
  const std::wstring pattern = widen_text(join_path(path, "*"));
  WIN32_FIND_DATAW found{};
  directory_search search(FindFirstFileW(pattern.c_str(), &found));
  if (search.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  std::vector<std::string> names;
  do {
    if (!is_dot_entry(found.cFileName)) names.push_back(narrow_text(found.cFileName));
  } while (FindNextFileW(search.handle, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) return failure_at(path);
  return names;
}

status remove_tree(std::string_view path) {
  const std::string text(path);
  const std::wstring wide = widen_text(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure_at(path);
  const bool descend = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (!descend) {
    if (!remove_entry(wide, attributes)) return failure_at(path);
    return success();
  }
  return remove_directory_tree(text);
}

std::optional<unsigned> permission_bits(std::string_view) { return std::nullopt; }

status create_directory_link_for_tests(std::string_view target, std::string_view link) {
  if (auto made = create_directory(link); !made) return made;
  file_handle directory(
      CreateFileW(widen_text(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (directory.handle == INVALID_HANDLE_VALUE) return failure_at(link);
  // A mount-point reparse buffer: the substitute name in NT form, then the print name.
  const std::wstring substitute = L"\\??\\" + widen_text(target);
  const std::wstring print = widen_text(target);
  const std::size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
  const std::size_t print_bytes = print.size() * sizeof(wchar_t);
  const std::size_t path_buffer = substitute_bytes + print_bytes + 2 * sizeof(wchar_t);
  const std::size_t header = 8;  // tag, length, reserved
  std::vector<char> buffer(header + 8 + path_buffer, '\0');
  auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<unsigned short>(value);
    std::memcpy(buffer.data() + at, &v, sizeof v);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + path_buffer);
  put16(8, 0);
  put16(10, substitute_bytes);
  put16(12, substitute_bytes + sizeof(wchar_t));
  put16(14, print_bytes);
  std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + 16 + substitute_bytes + sizeof(wchar_t), print.data(), print_bytes);
  DWORD returned = 0;
  if (DeviceIoControl(directory.handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return success();
  }
  // Where junctions are not supported, a directory symbolic link is the same kind of entry
  // for tree removal: a reparse point.
  error refused = failure_at(link);
  CloseHandle(directory.handle);
  directory.handle = INVALID_HANDLE_VALUE;
  RemoveDirectoryW(widen_text(link).c_str());
  // Some systems report success without making the link, so look for it.
  const std::wstring wide_link = widen_text(link);
  if (CreateSymbolicLinkW(
          wide_link.c_str(), widen_text(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD attributes = GetFileAttributesW(wide_link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return success();
    }
    RemoveDirectoryW(wide_link.c_str());
    DeleteFileW(wide_link.c_str());
  }
  return refused;
}

}  // namespace os
