// Files and directories through the Win32 calls; paths are converted to UTF-16 at each call.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/wide_text.h"

namespace os {

const char path_separator = '\\';

namespace {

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

// A path as messages show it: without the "\\?\" prefix.
std::string shown_path(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return narrow_text(L"\\\\" + path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return narrow_text(path.substr(4));
  return narrow_text(path);
}

// What identifies a file or directory whatever path reaches it.
struct file_identity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const file_identity&) const = default;
};

// Opens an entry itself, never what a reparse point leads to. Without FILE_SHARE_DELETE in
// `share`, nobody can rename or remove the entry while the handle is open.
HANDLE open_entry(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool describe(HANDLE handle, DWORD& attributes, file_identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  attributes = info.dwFileAttributes;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool is_plain_directory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Removes the entry open as `handle` (a file, an empty directory or a reparse point itself),
// clearing its read-only attribute first when that is what refuses.
bool delete_by_handle(HANDLE handle, DWORD attributes) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  if (GetLastError() != ERROR_ACCESS_DENIED || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

constexpr DWORD removal_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// No DELETE access here: a directory search opened on the same folder must not be refused.
constexpr DWORD listing_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD share_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// One directory on the way down a tree being removed.
struct removal_level {
  std::size_t path_length = 0;  ///< of the running path up to and including this level
  std::wstring name;
  file_identity identity;
  std::vector<std::wstring> subdirectories;
  bool left_something = false;
};

// Removes a tree without recursion and with a few handles open at a time, whatever the
// depth. Every directory is checked by handle to be the one that was listed before anything
// in it is touched, and is held open without delete sharing meanwhile, so that a directory
// swapped for a junction during the removal is never descended into; reparse points are
// removed as themselves. Entries that cannot be removed are reported and passed over.
class tree_remover {
 public:
  tree_remover(std::wstring root, std::vector<error>& left_behind)
      : path_(std::move(root)), left_behind_(left_behind) {}

  void run() {
    {
      file_handle root(open_entry(path_, listing_access, share_but_delete));
      DWORD attributes = 0;
      file_identity identity;
      if (root.handle == INVALID_HANDLE_VALUE || !describe(root.handle, attributes, identity)) {
        if (!gone(GetLastError())) note(GetLastError(), path_);
        return;
      }
      if (!is_plain_directory(attributes)) {
        CloseHandle(root.handle);
        root.handle = INVALID_HANDLE_VALUE;
        remove_as_itself(path_);
        return;
      }
      levels_.push_back(removal_level{path_.size(), L"", identity, {}, false});
      list(root.handle, attributes);
    }
    while (!levels_.empty()) {
      if (!levels_.back().subdirectories.empty()) {
        std::wstring name = std::move(levels_.back().subdirectories.back());
        levels_.back().subdirectories.pop_back();
        descend(name);
        continue;
      }
      removal_level done = std::move(levels_.back());
      levels_.pop_back();
      remove_level(done);
      path_.resize(levels_.empty() ? 0 : levels_.back().path_length);
    }
  }

 private:
  static bool gone(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }

  // Removes an entry that is not to be descended into; false when it is left behind.
  bool remove_as_itself(const std::wstring& path) {
    file_handle entry(open_entry(path, removal_access, share_all));
    DWORD attributes = 0;
    file_identity identity;
    if (entry.handle != INVALID_HANDLE_VALUE && describe(entry.handle, attributes, identity) &&
        delete_by_handle(entry.handle, attributes)) {
      return true;
    }
    if (gone(GetLastError())) return true;
    note(GetLastError(), path);
    return false;
  }

  // Opens the lowest level again and checks by handle that it is still the directory that
  // was entered; the handle keeps it in place while it is open.
  file_handle reopen_lowest() {
    file_handle level(
        open_entry(path_, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share_but_delete));
    DWORD attributes = 0;
    file_identity identity;
    if (level.handle == INVALID_HANDLE_VALUE) return level;
    if (!describe(level.handle, attributes, identity) || !is_plain_directory(attributes) ||
        !(identity == levels_.back().identity)) {
      CloseHandle(level.handle);
      level.handle = INVALID_HANDLE_VALUE;
      SetLastError(ERROR_CANT_ACCESS_FILE);
    }
    return level;
  }

  void descend(const std::wstring& name) {
    file_handle parent = reopen_lowest();
    if (parent.handle == INVALID_HANDLE_VALUE) {
      // The folder was replaced since it was listed: what is below it now is not ours.
      left_behind_.push_back(error{ERROR_CANT_ACCESS_FILE, error_kind::other,
                                   "the folder was replaced while it was being removed",
                                   shown_path(path_)});
      levels_.back().subdirectories.clear();
      levels_.back().left_something = true;
      return;
    }
    const std::wstring child_path = path_ + L"\\" + name;
    file_handle child(open_entry(child_path, listing_access, share_but_delete));
    DWORD attributes = 0;
    file_identity identity;
    if (child.handle == INVALID_HANDLE_VALUE || !describe(child.handle, attributes, identity)) {
      if (!gone(GetLastError())) {
        note(GetLastError(), child_path);
        levels_.back().left_something = true;
      }
      return;
    }
    if (!is_plain_directory(attributes)) {
      // Swapped for a link or a file since it was listed: removed as itself.
      CloseHandle(child.handle);
      child.handle = INVALID_HANDLE_VALUE;
      if (!remove_as_itself(child_path)) levels_.back().left_something = true;
      return;
    }
    path_ = child_path;
    levels_.push_back(removal_level{path_.size(), name, identity, {}, false});
    list(child.handle, attributes);
  }

  // Lists the lowest level, open as `handle`, removing every entry but plain directories,
  // which are kept for later.
  void list(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      (void)SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    removal_level& level = levels_.back();
    std::vector<std::wstring> others;
    WIN32_FIND_DATAW found{};
    directory_search search(FindFirstFileW((path_ + L"\\*").c_str(), &found));
    if (search.handle == INVALID_HANDLE_VALUE) {
      note(GetLastError(), path_);
      level.left_something = true;
      return;
    }
    do {
      if (is_dot_entry(found.cFileName)) continue;
      (is_plain_directory(found.dwFileAttributes) ? level.subdirectories : others)
          .emplace_back(found.cFileName);
    } while (FindNextFileW(search.handle, &found));
    for (const std::wstring& name : others) {
      const std::wstring entry_path = path_ + L"\\" + name;
      file_handle entry(open_entry(entry_path, removal_access, share_all));
      DWORD entry_attributes = 0;
      file_identity identity;
      if (entry.handle == INVALID_HANDLE_VALUE ||
          !describe(entry.handle, entry_attributes, identity)) {
        if (!gone(GetLastError())) {
          note(GetLastError(), entry_path);
          level.left_something = true;
        }
        continue;
      }
      if (is_plain_directory(entry_attributes)) {
        level.subdirectories.push_back(name);
      } else if (!delete_by_handle(entry.handle, entry_attributes)) {
        note(GetLastError(), entry_path);
        level.left_something = true;
      }
    }
  }

  // Removes a directory whose entries have all had their turn; `path_` still ends with it.
  void remove_level(const removal_level& done) {
    std::optional<file_handle> parent;
    if (!levels_.empty()) {
      // Hold the parent, checked, while the directory goes.
      const std::wstring own_path = path_;
      path_.resize(levels_.back().path_length);
      parent.emplace(reopen_lowest());
      path_ = own_path;
      if (parent->handle == INVALID_HANDLE_VALUE) {
        levels_.back().left_something = true;
        return;
      }
    }
    file_handle directory(open_entry(path_, removal_access, share_all));
    DWORD attributes = 0;
    file_identity identity;
    const bool same = directory.handle != INVALID_HANDLE_VALUE &&
                      describe(directory.handle, attributes, identity) && identity == done.identity;
    if (directory.handle != INVALID_HANDLE_VALUE && !same) SetLastError(ERROR_CANT_ACCESS_FILE);
    const bool removed = same && delete_by_handle(directory.handle, attributes);
    if (!removed && !gone(GetLastError())) {
      if (!done.left_something) note(GetLastError(), path_);
      if (!levels_.empty()) levels_.back().left_something = true;
    }
  }

  void note(DWORD code, const std::wstring& path) {
    error e = error_from_code(static_cast<int>(code));
    e.path = shown_path(path);
    left_behind_.push_back(std::move(e));
  }

  std::wstring path_;  ///< the lowest level's path, in the "\\?\" form
  std::vector<error>& left_behind_;
  std::vector<removal_level> levels_;
};

}  // namespace

bool is_absolute_path(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
         (path[1] == '\\' || path[1] == '/');
}

result<std::string> temporary_directory(const std::optional<std::string>&) {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0) return last_error();
  std::wstring wide(buffer, length);
  if (wide.size() > 1 && wide.back() == L'\\') wide.pop_back();
  // TMP or TEMP may hold an unpaired surrogate: that folder is refused, never replaced by the
  // one its mangled name would mean.
  return narrow_text_strictly(wide);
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

status remove_tree(std::string_view path, std::vector<error>* left_behind) {
  const std::wstring wide = long_path_form(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return failure_at(path);
  std::vector<error> failures;
  tree_remover(wide, failures).run();
  if (failures.empty()) return success();
  error first = failures.front();
  if (left_behind != nullptr) *left_behind = std::move(failures);
  return first;
}

std::optional<unsigned> permission_bits(std::string_view) { return std::nullopt; }

}  // namespace os
