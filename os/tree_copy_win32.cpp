// Copying a directory tree through the Win32 calls.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/tree_copy.h"
#include "os/wide_text.h"

namespace os {

namespace {

/// A directory search, closed when the owner goes.
struct folder_search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit folder_search(HANDLE value) : handle(value) {}
  folder_search(const folder_search&) = delete;
  folder_search& operator=(const folder_search&) = delete;
  ~folder_search() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

/// One pair of paths still to copy.
struct copy_step {
  std::string from;
  std::string to;
};

status copy_folder(const copy_step& step, std::vector<copy_step>& pending) {
  // Fails if the folder already exists, which keeps the copy from merging into an older tree.
  if (!CreateDirectoryW(long_path_form(step.to).c_str(), nullptr)) return failure_at(step.to);
  const std::wstring pattern = long_path_form(step.from) + L"\\*";
  WIN32_FIND_DATAW found{};
  folder_search search(FindFirstFileW(pattern.c_str(), &found));
  if (search.handle == INVALID_HANDLE_VALUE) {
    // No match at all means that the folder has nothing to copy, not even the "." entry.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return success();
    return failure_at(step.from);
  }
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    const std::string narrow = narrow_text(name);
    pending.push_back({join_path(step.from, narrow), join_path(step.to, narrow)});
  } while (FindNextFileW(search.handle, &found));
  // FindNextFileW returns false both at the end and on an error. The code must be read before
  // another call, such as the FindClose in search's destructor, can change it.
  if (GetLastError() != ERROR_NO_MORE_FILES) return failure_at(step.from);
  return success();
}

}  // namespace

status copy_tree(std::string_view from, std::string_view to) {
  std::vector<copy_step> pending{{std::string(from), std::string(to)}};
  while (!pending.empty()) {
    // Moved out before the pop, since copy_folder appends to the same vector.
    const copy_step step = std::move(pending.back());
    pending.pop_back();
    const DWORD attributes = GetFileAttributesW(long_path_form(step.from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure_at(step.from);
    // Tested before the directory attribute because a junction carries both; taken as a folder, it
    // would lead the copy into the tree it points at.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link or junction: copied as what it is would need privileges a test run rarely has.
      return error{0, error_kind::invalid_input, "a link or junction: not copied", step.from};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The folder is created before its entries are queued, so a parent exists by the time its
      // files are copied. The TRUE passed to CopyFileW makes it fail instead of overwriting a
      // file.
      if (auto copied = copy_folder(step, pending); !copied) return copied;
    } else if (!CopyFileW(long_path_form(step.from).c_str(), long_path_form(step.to).c_str(),
                          TRUE)) {
      return failure_at(step.to);
    }
  }
  return success();
}

}  // namespace os
