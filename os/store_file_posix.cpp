// Store files through the POSIX calls: open with O_EXCL, fsync, renameat2 or link; reads open
// with O_NOFOLLOW and O_NONBLOCK and check the file before reading it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "os/descriptor_posix.h"
#include "os/filesystem.h"
#include "os/retry_posix.h"
#include "os/store_file.h"

namespace os {
namespace {

constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

status write_all(int fd, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    const ssize_t count =
        retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count < 0) return failure_at(path);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return success();
}

// The file was created by us: write, flush and close it, or report why not.
status fill_new_file(descriptor& file, std::string_view bytes, std::string_view path) {
  if (auto written = write_all(file.fd, bytes, path); !written) return written;
  if (fsync(file.fd) != 0) return failure_at(path);
  if (!file.close()) return failure_at(path);
  return success();
}

error failure_with_path(int code, std::string_view path) {
  error e = error_from_code(code);
  e.path = std::string(path);
  return e;
}

}  // namespace

status create_private_folders(std::string_view path) {
  const std::string text(path);
  struct stat info {};
  if (stat(text.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return success();
    return error{EEXIST, error_kind::already_exists, "File exists", text};
  }
  std::string parent = parent_path(path);
  if (!parent.empty() && parent != text) {
    if (auto made = create_private_folders(parent); !made) return made;
  }
  if (mkdir(text.c_str(), private_folder_mode) != 0) {
    // Another process may have made it in the meantime.
    if (errno == EEXIST && is_directory(text)) return success();
    return failure_at(path);
  }
  return flush_folder(parent.empty() ? "." : parent);
}

status write_new_private_file(std::string_view path, std::string_view bytes) {
  const std::string text(path);
  descriptor file(
      open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
  if (file.fd < 0) return failure_at(path);
  auto filled = fill_new_file(file, bytes, path);
  if (!filled) (void)unlink(text.c_str());
  return filled;
}

status publish_without_replacing(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string destination(to);
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return success();
  }
  // Older kernels and some file systems lack the flag; a hard link gives the same guarantee.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return failure_at(to);
#endif
  if (link(source.c_str(), destination.c_str()) != 0) return failure_at(to);
  if (unlink(source.c_str()) != 0) return failure_at(from);
  return success();
}

status publish_replacing(std::string_view from, std::string_view to) {
  if (rename(std::string(from).c_str(), std::string(to).c_str()) != 0) return failure_at(to);
  return success();
}

status flush_folder(std::string_view path) {
  const std::string text(path);
  descriptor folder(open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return failure_at(path);
  // Some file systems cannot flush a folder and say so; their entries are as safe as they get.
  if (fsync(folder.fd) != 0 && errno != EINVAL && errno != ENOTSUP) return failure_at(path);
  return success();
}

status check_folder_can_be_made(std::string_view path) {
  std::string entry(path);
  for (;;) {
    struct stat info {};
    if (stat(entry.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return success();
      return failure_with_path(ENOTDIR, entry);
    }
    // A link loop or a folder that can't be searched; a file on the way is found further up.
    if (errno != ENOENT && errno != ENOTDIR) return failure_at(entry);
    // Nothing is reached through this name; it may still be a link to something missing.
    if (lstat(entry.c_str(), &info) == 0) {
      error dangling = failure_with_path(ENOENT, entry);
      dangling.message = "a link to nothing that exists";
      return dangling;
    }
    const std::string parent = parent_path(entry);
    // A relative path's first entry lives in the working directory, which exists.
    if (parent.empty() || parent == entry) return success();
    entry = parent;
  }
}

result<std::string> read_regular_file_prefix(std::string_view path, std::size_t most) {
  const std::string text(path);
  descriptor file(open(text.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return failure_at(path);
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return failure_at(path);
  if (!S_ISREG(info.st_mode)) {
    error not_regular = failure_with_path(EINVAL, path);
    not_regular.message = "not a regular file";
    return not_regular;
  }
  return read_descriptor_prefix(file.fd, most, path);
}

result<std::chrono::system_clock::time_point> last_write_time(std::string_view path) {
  struct stat info {};
  if (stat(std::string(path).c_str(), &info) != 0) return failure_at(path);
  const auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace os
