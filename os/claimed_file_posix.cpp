// Claims through flock(2), removal through unlinkat(2) on the folder's descriptor.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/claimed_file.h"
#include "os/descriptor_posix.h"
#include "os/filesystem.h"
#include "os/retry_posix.h"

namespace os {

namespace {

int open_retrying(int folder, const char* name, int flags) {
  const int fd = retry_on_interrupt(
      [&] { return folder < 0 ? ::open(name, flags) : ::openat(folder, name, flags); });
  return fd;
}

/// The descriptors of a claimed file and of its folder.
struct claimed_descriptors {
  int file = -1;
  int folder = -1;
};

/// Claims the file at `path`; nothing when `wait` is false and another process holds it.
result<std::optional<claimed_descriptors>> claim_at(std::string_view path, bool wait) {
  const std::string parent = parent_path(path);
  descriptor folder(
      open_retrying(-1, parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return failure_at(parent);
  const std::string name = last_component(path);
  // Never waiting to open: a FIFO at the name is claimed (or refused) at once.
  descriptor file(
      open_retrying(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return failure_at(path);
  const int locked =
      retry_on_interrupt([&] { return ::flock(file.fd, LOCK_EX | (wait ? 0 : LOCK_NB)); });
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::optional<claimed_descriptors>{};
    return failure_at(path);
  }
  return std::optional<claimed_descriptors>{
      claimed_descriptors{std::exchange(file.fd, -1), std::exchange(folder.fd, -1)}};
}

std::optional<file_identity> identity_from(const struct stat& info) {
  return file_identity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

result<claimed_file> claimed_file::claim(std::string_view path) {
  result<std::optional<claimed_descriptors>> claimed = claim_at(path, true);
  if (!claimed) return claimed.failure();
  return claimed_file((*claimed)->file, (*claimed)->folder, last_component(path));
}

result<std::optional<claimed_file>> claimed_file::claim_if_unclaimed(std::string_view path) {
  result<std::optional<claimed_descriptors>> claimed = claim_at(path, false);
  if (!claimed) return claimed.failure();
  if (!*claimed) return std::optional<claimed_file>{};
  return std::optional<claimed_file>{
      claimed_file((*claimed)->file, (*claimed)->folder, last_component(path))};
}

std::optional<file_identity> claimed_file::identity() const {
  struct stat info {};
  if (::fstat(static_cast<int>(file_), &info) != 0) return std::nullopt;
  return identity_from(info);
}

status claimed_file::remove() const {
  // Only while the name in that folder is still this file's.
  struct stat info {};
  if (::fstatat(static_cast<int>(folder_), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      identity_from(info) != identity()) {
    return error_from_code(ENOENT);
  }
  if (::unlinkat(static_cast<int>(folder_), name_.c_str(), 0) != 0) return failure_at(name_);
  return success();
}

void claimed_file::release() noexcept {
  if (file_ != none) ::close(static_cast<int>(std::exchange(file_, none)));
  if (folder_ != none) ::close(static_cast<int>(std::exchange(folder_, none)));
}

}  // namespace os
