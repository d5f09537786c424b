// Claims through LockFileEx on a byte far beyond any data, removal through the file's own
// handle (its delete disposition), which finds the file wherever its folder has gone.

#include <windows.h>

#include <utility>

#include "os/claimed_file.h"
#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/wide_text.h"

namespace os {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

/// The locked byte: far past the end of any report, so writes through other handles never
/// meet it.
OVERLAPPED claim_region() {
  OVERLAPPED region{};
  region.OffsetHigh = 0x40000000;
  return region;
}

/// Claims the file at `path`; nothing when `wait` is false and another process holds it.
result<std::optional<std::intptr_t>> claim_at(std::string_view path, bool wait) {
  file_handle file(CreateFileW(widen_text(path).c_str(), GENERIC_READ | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return failure_at(path);
  OVERLAPPED region = claim_region();
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(file.handle, flags, 0, 1, 0, &region)) {
    if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<std::intptr_t>{};
    return failure_at(path);
  }
  return std::optional<std::intptr_t>{
      reinterpret_cast<std::intptr_t>(std::exchange(file.handle, INVALID_HANDLE_VALUE))};
}

}  // namespace

result<claimed_file> claimed_file::claim(std::string_view path) {
  result<std::optional<std::intptr_t>> claimed = claim_at(path, true);
  if (!claimed) return claimed.failure();
  return claimed_file(**claimed, none, last_component(path));
}

result<std::optional<claimed_file>> claimed_file::claim_if_unclaimed(std::string_view path) {
  result<std::optional<std::intptr_t>> claimed = claim_at(path, false);
  if (!claimed) return claimed.failure();
  if (!*claimed) return std::optional<claimed_file>{};
  return std::optional<claimed_file>{claimed_file(**claimed, none, last_component(path))};
}

std::optional<file_identity> claimed_file::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle_of(file_), &info)) return std::nullopt;
  return file_identity{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

status claimed_file::remove() const {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle_of(file_), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return failure_at(name_);
  }
  return success();
}

void claimed_file::release() noexcept {
  if (file_ != none) CloseHandle(handle_of(std::exchange(file_, none)));
}

}  // namespace os
