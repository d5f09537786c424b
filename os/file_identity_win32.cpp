// File identities through CreateFileW and GetFileInformationByHandle.

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "os/file_handle_win32.h"
#include "os/file_identity.h"
#include "os/wide_text.h"

namespace os {

namespace {

std::optional<file_identity> identity_from(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The index comes in two 32-bit halves. The high one is widened before the shift, as a 32-bit
  // value cannot be shifted by 32: high 1 and low 2 give 0x100000002.
  return file_identity{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

/// `path` opened for nothing but looking at it; `flags` adds FILE_FLAG_OPEN_REPARSE_POINT to
/// look at a link itself. The path is given as the files are opened (file_writer_win32.cpp),
/// so that a device name such as NUL means the device here too.
file_handle open_to_look_at(std::string_view path, DWORD flags) {
  // An access of 0 asks for attributes only, so no right to read the contents is requested, and
  // full sharing keeps this handle from hindering others who open, rename or delete the file.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened at all.
  return file_handle(CreateFileW(widen_text(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

}  // namespace

std::optional<file_identity> identity_of(std::string_view path) {
  // With no extra flag the system follows links, so the handle is that of the final target.
  const file_handle file = open_to_look_at(path, 0);
  if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return identity_from(file.handle);
}

std::optional<file_identity> identity_of_entry(std::string_view path) {
  const file_handle file = open_to_look_at(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return identity_from(file.handle);
}

std::optional<std::string> link_target(std::string_view path) {
  std::error_code failed;
  // The overload taking an error code does not throw on a failed read: a path that is no link sets
  // `failed` and ends as nothing. A target with an unpaired surrogate has no UTF-8 form and gives
  // nothing too.
  const std::filesystem::path target =
      std::filesystem::read_symlink(std::filesystem::path(widen_text(path)), failed);
  if (failed) return std::nullopt;
  result<std::string> text = narrow_text_strictly(target.native());
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<file_identity> standard_output_identity() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Null means the process has no such handle, and the invalid value means the call failed. The
  // handle belongs to the process, so it is not put in a file_handle, which would close standard
  // output on return.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return std::nullopt;
  return identity_from(output);
}

entry_kind entry_kind_of(std::string_view path) {
  const file_handle file = open_to_look_at(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file.handle == INVALID_HANDLE_VALUE) return entry_kind::absent;
  // Devices and pipes are sorted out first, so the attributes below are read only for disk
  // entries.
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return entry_kind::other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.handle, &info)) return entry_kind::other;
  // This comes before the directory test because a junction or directory link carries both
  // attributes and must count as a link.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return entry_kind::link;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return entry_kind::directory;
  return entry_kind::regular_file;
}

}  // namespace os
