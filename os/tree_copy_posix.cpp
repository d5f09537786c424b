// Copying a directory tree through the POSIX calls.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/filesystem.h"
#include "os/retry_posix.h"
#include "os/tree_copy.h"

namespace os {

namespace {

/// A directory stream, closed when the owner goes.
struct open_directory {
  DIR* dir = nullptr;
  explicit open_directory(DIR* value) : dir(value) {}
  open_directory(const open_directory&) = delete;
  open_directory& operator=(const open_directory&) = delete;
  ~open_directory() {
    // `opendir` may have failed, and `closedir` must not be given a null stream.
    if (dir != nullptr) closedir(dir);
  }
};

/// One pair of paths still to copy.
struct copy_step {
  std::string from;
  std::string to;
};

status copy_file_bytes(const std::string& from, const std::string& to, mode_t mode) {
  // `O_NOFOLLOW` makes the open fail if a link has replaced the file since `copy_tree` looked at
  // it, so a link's target is not read.
  descriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (source.fd < 0) return failure_at(from);
  // `O_EXCL` refuses an existing target instead of overwriting it. A mode without write
  // permission, such as 0444, does not hinder the writes below, since it binds only later opens.
  descriptor target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (target.fd < 0) return failure_at(to);
  std::array<char, 65536> block{};
  for (;;) {
    const ssize_t count =
        retry_on_interrupt([&] { return ::read(source.fd, block.data(), block.size()); });
    if (count < 0) return failure_at(from);
    if (count == 0) break;
    ssize_t written = 0;
    // A write may take only part of the block: if 40000 of 65536 bytes go out, the next turn
    // starts at offset 40000 with 25536 left.
    while (written < count) {
      const ssize_t step = retry_on_interrupt([&] {
        return ::write(target.fd, block.data() + written,
                       static_cast<std::size_t>(count - written));
      });
      if (step < 0) return failure_at(to);
      written += step;
    }
  }
  // Closed here and not left to the destructor, so that a write error reported only at close still
  // fails the copy.
  if (!target.close()) return failure_at(to);
  return success();
}

status copy_link(const std::string& from, const std::string& to) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0) return failure_at(from);
    // `readlink` cuts a long target silently, so a full buffer counts as cut: a target of exactly
    // 256 bytes is read again with room for 512.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (symlink(target.c_str(), to.c_str()) != 0) return failure_at(to);
  return success();
}

/// Creates `to` as a copy of the folder `from` (writable by its owner until the copy is
/// done) and queues its entries.
status copy_folder(const copy_step& step, mode_t mode, std::vector<copy_step>& pending,
                   std::vector<std::pair<std::string, mode_t>>& modes) {
  if (mkdir(step.to.c_str(), 0700) != 0) return failure_at(step.to);
  // Recorded before the folder is read, so its mode is applied even if reading fails.
  modes.emplace_back(step.to, mode & 07777);
  open_directory folder(opendir(step.from.c_str()));
  if (folder.dir == nullptr) return failure_at(step.from);
  for (;;) {
    // `readdir` returns null both at the end and on an error; only a changed `errno` tells them
    // apart.
    errno = 0;
    const dirent* entry = readdir(folder.dir);
    if (entry == nullptr) {
      if (errno != 0) return failure_at(step.from);
      return success();
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    pending.push_back({join_path(step.from, name), join_path(step.to, name)});
  }
}

}  // namespace

status copy_tree(std::string_view from, std::string_view to) {
  std::vector<copy_step> pending{{std::string(from), std::string(to)}};
  // Folders get their own permission bits once everything inside them is written.
  std::vector<std::pair<std::string, mode_t>> modes;
  status outcome = success();
  while (!pending.empty() && outcome) {
    // Moved out before the pop, because `copy_folder` appends to `pending` while still using the
    // step.
    const copy_step step = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (lstat(step.from.c_str(), &info) != 0) {
      outcome = failure_at(step.from);
    } else if (S_ISDIR(info.st_mode)) {
      outcome = copy_folder(step, info.st_mode, pending, modes);
    } else if (S_ISREG(info.st_mode)) {
      outcome = copy_file_bytes(step.from, step.to, info.st_mode);
    } else if (S_ISLNK(info.st_mode)) {
      outcome = copy_link(step.from, step.to);
    } else {
      outcome = error{0, error_kind::invalid_input,
                      "neither a folder, a regular file nor a link: not copied", step.from};
    }
  }
  // Parents are recorded before their children, so the reverse order reaches each child first; a
  // parent set to 0600 earlier would bar the path to those inside it. This also runs after a
  // failed copy.
  for (auto entry = modes.rbegin(); entry != modes.rend(); ++entry) {
    (void)chmod(entry->first.c_str(), entry->second);
  }
  return outcome;
}

}  // namespace os
