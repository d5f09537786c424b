// Files and directories through the POSIX calls.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/filesystem.h"

namespace os {

const char path_separator = '/';

namespace {

error failure_at(std::string_view path) {
  error e = last_error();
  e.path = std::string(path);
  return e;
}

// A file descriptor, closed when the owner goes.
struct descriptor {
  int fd = -1;
  explicit descriptor(int value) : fd(value) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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

// Empties the directory open as `fd` and everything under it, never crossing a link.
// The descriptor is taken over by the directory stream.
status remove_contents(int fd, const std::string& path) {
  directory_stream stream(fdopendir(fd));
  if (stream.dir == nullptr) {
    ::close(fd);
    return failure_at(path);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.dir);
    if (entry == nullptr) {
      if (errno != 0) return failure_at(path);
      break;
    }
    if (is_dot_entry(entry->d_name)) continue;
    const std::string entry_path = join_path(path, entry->d_name);
    struct stat info {};
    if (fstatat(dirfd(stream.dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return failure_at(entry_path);
    }
    if (S_ISDIR(info.st_mode)) {
      const int child =
          openat(dirfd(stream.dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return failure_at(entry_path);
      if (auto removed = remove_contents(child, entry_path); !removed) return removed;
      if (unlinkat(dirfd(stream.dir), entry->d_name, AT_REMOVEDIR) != 0) {
        return failure_at(entry_path);
      }
    } else if (unlinkat(dirfd(stream.dir), entry->d_name, 0) != 0) {
      return failure_at(entry_path);
    }
  }
  return success();
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

result<std::string> temporary_directory() {
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && *value != '\0') {
    return std::string(value);
  }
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
    const ssize_t count = ::write(file.fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure_at(path);
    }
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
    const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure_at(path);
    }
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

status remove_tree(std::string_view path) {
  const std::string text(path);
  struct stat info {};
  if (lstat(text.c_str(), &info) != 0) return failure_at(path);
  if (!S_ISDIR(info.st_mode)) return remove_file(path);  // a link to a directory goes as a link
  const int fd = open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure_at(path);
  if (auto emptied = remove_contents(fd, text); !emptied) return emptied;
  if (rmdir(text.c_str()) != 0) return failure_at(path);
  return success();
}

std::optional<unsigned> permission_bits(std::string_view path) {
  struct stat info {};
  if (stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

status create_directory_link_for_tests(std::string_view target, std::string_view link) {
  if (symlink(std::string(target).c_str(), std::string(link).c_str()) != 0) {
    return failure_at(link);
  }
  return success();
}

}  // namespace os
