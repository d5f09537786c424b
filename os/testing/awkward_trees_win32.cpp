// Junctions, deep chains and read-only entries through the Windows calls.

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/testing/awkward_trees.h"
#include "os/wide_text.h"

namespace intake_testing {

// Makes an empty folder and turns it into a junction by attaching a reparse point. The target has
// to be an absolute path, because the NT form only puts a prefix before it.
os::status create_directory_link(std::string_view target, std::string_view link) {
  if (auto made = os::create_directory(link); !made) return made;
  os::file_handle directory(
      CreateFileW(os::widen_text(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (directory.handle == INVALID_HANDLE_VALUE) return os::failure_at(link);
  // A mount-point reparse buffer: the substitute name in NT form, then the print name.
  const std::wstring substitute = L"\\??\\" + os::widen_text(target);
  const std::wstring print = os::widen_text(target);
  const std::size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
  const std::size_t print_bytes = print.size() * sizeof(wchar_t);
  // Both names are followed by a terminator. For the target C:\t the substitute name takes 16
  // bytes and the print name 8, so this is 28 and the whole buffer 44.
  const std::size_t path_buffer = substitute_bytes + print_bytes + 2 * sizeof(wchar_t);
  const std::size_t header = 8;  // tag, length, reserved
  // The zero fill supplies both terminators and the reserved field, which are not written later.
  std::vector<char> buffer(header + 8 + path_buffer, '\0');
  auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<unsigned short>(value);
    std::memcpy(buffer.data() + at, &v, sizeof v);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  // The length leaves out the 8-byte header: 36 in the example of 44 bytes.
  put16(4, 8 + path_buffer);
  // Offsets count from the start of the names at byte 16, and lengths leave out the terminators.
  // In the example the print name has offset 18 and length 8, and so is copied to byte 34.
  put16(8, 0);
  put16(10, substitute_bytes);
  put16(12, substitute_bytes + sizeof(wchar_t));
  put16(14, print_bytes);
  std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + 16 + substitute_bytes + sizeof(wchar_t), print.data(), print_bytes);
  DWORD returned = 0;
  if (DeviceIoControl(directory.handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return os::success();
  }
  // Where junctions are not supported, a directory symbolic link is the same kind of entry
  // for tree removal: a reparse point.
  os::error refused = os::failure_at(link);
  // The handle was opened without sharing, so the folder can't be removed until it is closed, and
  // the symbolic link below needs the name free. The error was taken first because these calls can
  // overwrite the last error code.
  CloseHandle(directory.handle);
  directory.handle = INVALID_HANDLE_VALUE;
  RemoveDirectoryW(os::widen_text(link).c_str());
  // Some systems report success without making the link, so look for it.
  const std::wstring wide_link = os::widen_text(link);
  if (CreateSymbolicLinkW(
          wide_link.c_str(), os::widen_text(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD attributes = GetFileAttributesW(wide_link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return os::success();
    }
    // Whatever was left under the name may be a folder or a file; the call that doesn't fit simply
    // fails. The caller then gets the junction's error.
    RemoveDirectoryW(wide_link.c_str());
    DeleteFileW(wide_link.c_str());
  }
  return refused;
}

// Unlike the POSIX version, each call passes the whole path, so its length rests on the long form
// of the base. With levels 3 and name "d" it makes base\d, base\d\d and base\d\d\d. Zero levels
// succeed without touching the disk.
os::status create_directory_chain(std::string_view base, std::string_view name,
                                  std::size_t levels) {
  std::wstring path = os::long_path_form(base);
  const std::wstring folder = os::widen_text(name);
  for (std::size_t level = 0; level < levels; ++level) {
    path += L"\\" + folder;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return os::failure_at(base);
    }
  }
  return os::success();
}

os::status lock_path(std::string_view path) {
  const std::wstring wide = os::widen_text(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // The call replaces the whole attribute set, so the read-only bit is added to the attributes
  // just read to keep the others.
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    return os::failure_at(path);
  }
  return os::success();
}

}  // namespace intake_testing
