// Files and directories through the POSIX calls.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/filesystem.h"
#include "os/retry_posix.h"

namespace os {

const char path_separator = '/';

namespace {

// A directory stream, closed when the owner goes.
struct directory_stream {
  DIR* dir = nullptr;
  explicit directory_stream(DIR* value) : dir(value) {}
  directory_stream(const directory_stream&) = delete;
  directory_stream& operator=(const directory_stream&) = delete;
  ~directory_stream() {
    if (dir != nullptr) closedir(dir);
  }
};

bool is_dot_entry(const char* name) {
  const std::string_view text(name);
  return text == "." || text == "..";
}

// One directory on the way down a tree being removed: its name in its parent, its identity,
// and the subdirectories of it still to be removed.
struct removal_level {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> subdirectories;
  bool left_something = false;  ///< an entry below could not be removed (already reported)
};

bool no_longer_there(int code) { return code == ENOENT; }

// Removes a tree without recursion, holding one directory open at a time (two while moving
// between levels), whatever the depth. Directories are entered by name relative to the open
// parent with O_NOFOLLOW, so a link is never followed, and the way back up goes through ".."
// with its identity checked, so a tree moved while it is removed is never left by a wrong
// path. Directories of the user's own that cannot be read, searched or written are made so
// first. Entries that cannot be removed are reported in `left_behind` and removal goes on.
class tree_remover {
 public:
  tree_remover(std::string root, std::vector<error>& left_behind)
      : root_(std::move(root)), left_behind_(left_behind) {}

  void run() {
    descriptor current(open_directory(AT_FDCWD, root_.c_str()));
    if (current.fd < 0) {
      if (!no_longer_there(errno)) note(errno, root_);
      return;
    }
    if (!enter(current.fd, std::string())) return;
    while (!levels_.empty()) {
      removal_level& level = levels_.back();
      if (!level.subdirectories.empty()) {
        std::string name = std::move(level.subdirectories.back());
        level.subdirectories.pop_back();
        const int child = open_directory(current.fd, name.c_str());
        if (child < 0) {
          if (errno == ENOTDIR || errno == ELOOP) {
            // Swapped for a link or a file since it was listed: removed as itself.
            remove_entry(current.fd, name, false);
          } else if (!no_longer_there(errno)) {
            note(errno, path_of(name));
            level.left_something = true;
          }
          continue;
        }
        descriptor opened(child);
        if (!enter(opened.fd, name)) {
          levels_.back().left_something = true;  // `level` may have moved: the list grew
          continue;
        }
        std::swap(current.fd, opened.fd);
        continue;
      }
      // Every entry below this level has had its turn: go up and remove the directory.
      removal_level done = std::move(levels_.back());
      levels_.pop_back();
      if (levels_.empty()) {
        ::close(current.fd);
        current.fd = -1;
        if (rmdir(root_.c_str()) != 0 && !no_longer_there(errno) && !done.left_something) {
          note(errno, root_);
        }
        return;
      }
      descriptor parent(openat(current.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat info {};
      if (parent.fd < 0 || fstat(parent.fd, &info) != 0 || info.st_dev != levels_.back().device ||
          info.st_ino != levels_.back().inode) {
        // The tree was moved while it was being removed; what is left of it stays.
        left_behind_.push_back(error{EXDEV, error_kind::other,
                                     "the folder was moved while it was being removed",
                                     path_of(done.name)});
        return;
      }
      std::swap(current.fd, parent.fd);
      if (unlinkat(current.fd, done.name.c_str(), AT_REMOVEDIR) != 0) {
        if (!no_longer_there(errno) && !done.left_something) note(errno, path_of(done.name));
        if (!no_longer_there(errno)) levels_.back().left_something = true;
      }
    }
  }

 private:
  // Opens a directory entry of `parent` for listing, never through a link. A directory of the
  // user's own that refuses to be opened is made readable and searchable first.
  static int open_directory(int parent, const char* name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
      if (fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
        fd = openat(parent, name, flags);
      } else {
        errno = EACCES;
      }
    }
    return fd;
  }

  // Takes the directory open as `fd` as the new lowest level: makes it writable when it is
  // not, removes every entry that is not a directory and lists the subdirectories.
  bool enter(int fd, const std::string& name) {
    levels_.push_back(removal_level{name, 0, 0, {}, false});
    removal_level& level = levels_.back();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      note(errno, path_of(std::string()));
      levels_.pop_back();
      return false;
    }
    level.device = info.st_dev;
    level.inode = info.st_ino;
    if ((info.st_mode & S_IRWXU) != S_IRWXU && info.st_uid == geteuid()) {
      (void)fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
    }
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
      note(errno, path_of(std::string()));
      levels_.pop_back();
      return false;
    }
    directory_stream stream(fdopendir(listing));
    if (stream.dir == nullptr) {
      ::close(listing);
      note(errno, path_of(std::string()));
      levels_.pop_back();
      return false;
    }
    std::vector<std::string> others;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream.dir);
      if (entry == nullptr) {
        if (errno != 0) {
          note(errno, path_of(std::string()));
          level.left_something = true;
        }
        break;
      }
      if (is_dot_entry(entry->d_name)) continue;
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat entry_info {};
        if (fstatat(fd, entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        directory = S_ISDIR(entry_info.st_mode);
      }
      (directory ? level.subdirectories : others).emplace_back(entry->d_name);
    }
    for (const std::string& other : others) remove_entry(fd, other, true);
    return true;
  }

  // Removes an entry that is not a directory to enter, from the directory open as `fd`.
  void remove_entry(int fd, const std::string& name, bool may_be_directory) {
    if (unlinkat(fd, name.c_str(), 0) == 0 || no_longer_there(errno)) return;
    // It may have become an empty directory since it was listed.
    if (may_be_directory && (errno == EISDIR || errno == EPERM) &&
        unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) {
      return;
    }
    note(errno, path_of(name));
    levels_.back().left_something = true;
  }

  // The path of `name` inside the lowest level (the level itself when `name` is empty).
  std::string path_of(const std::string& name) const {
    std::string path = root_;
    for (std::size_t i = 1; i < levels_.size(); ++i) path = join_path(path, levels_[i].name);
    return name.empty() ? path : join_path(path, name);
  }

  void note(int code, std::string path) {
    error e = error_from_code(code);
    e.path = std::move(path);
    left_behind_.push_back(std::move(e));
  }

  std::string root_;
  std::vector<error>& left_behind_;
  std::vector<removal_level> levels_;
};

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

result<std::string> temporary_directory(const std::optional<std::string>& named) {
  if (named && !named->empty()) return *named;
  return std::string("/tmp");
}

result<std::string> current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::string_view(buffer.c_str()).size());
      return buffer;
    }
    if (errno != ERANGE) return last_error();
    buffer.resize(buffer.size() * 2);
  }
}

result<std::string> executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return failure_at("/proc/self/exe");
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

status create_directory(std::string_view path, bool private_to_user) {
  const std::string text(path);
  if (mkdir(text.c_str(), private_to_user ? 0700 : 0777) != 0) return failure_at(path);
  return success();
}

status create_directories(std::string_view path) {
  const std::string text(path);
  struct stat info {};
  if (stat(text.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return success();
    return error{EEXIST, error_kind::already_exists, "File exists", text};
  }
  const std::string parent = parent_path(path);
  if (!parent.empty() && parent != text) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (mkdir(text.c_str(), 0777) != 0 && errno != EEXIST) return failure_at(path);
  return success();
}

status write_file(std::string_view path, std::string_view bytes) {
  const std::string text(path);
  descriptor file(open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) return failure_at(path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = retry_on_interrupt(
        [&] { return ::write(file.fd, bytes.data() + written, bytes.size() - written); });
    if (count < 0) return failure_at(path);
    written += static_cast<std::size_t>(count);
  }
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return failure_at(path);
  return success();
}

result<std::string> read_file(std::string_view path) {
  const std::string text(path);
  descriptor file(open(text.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return failure_at(path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count =
        retry_on_interrupt([&] { return ::read(file.fd, buffer, sizeof buffer); });
    if (count < 0) return failure_at(path);
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

bool is_regular_file(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool path_exists(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0;
}

status rename_path(std::string_view from, std::string_view to) {
  if (rename(std::string(from).c_str(), std::string(to).c_str()) != 0) return failure_at(from);
  return success();
}

status remove_file(std::string_view path) {
  if (unlink(std::string(path).c_str()) != 0) return failure_at(path);
  return success();
}

result<std::vector<std::string>> list_directory(std::string_view path) {
  const std::string text(path);
  directory_stream stream(opendir(text.c_str()));
  if (stream.dir == nullptr) return failure_at(path);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.dir);
    if (entry == nullptr) {
      if (errno != 0) return failure_at(path);
      return names;
    }
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
}

status remove_tree(std::string_view path, std::vector<error>* left_behind) {
  const std::string text(path);
  struct stat info {};
  if (lstat(text.c_str(), &info) != 0) return failure_at(path);
  std::vector<error> failures;
  if (!S_ISDIR(info.st_mode)) {
    // A link to a directory goes as a link.
    if (unlink(text.c_str()) != 0 && errno != ENOENT) failures.push_back(failure_at(path));
  } else {
    tree_remover(text, failures).run();
  }
  if (failures.empty()) return success();
  error first = failures.front();
  if (left_behind != nullptr) *left_behind = std::move(failures);
  return first;
}

std::optional<unsigned> permission_bits(std::string_view path) {
  struct stat info {};
  if (stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace os
