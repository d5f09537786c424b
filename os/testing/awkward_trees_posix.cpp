// Links, deep chains and locked entries through the POSIX calls.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "os/descriptor_posix.h"
#include "os/testing/awkward_trees.h"

namespace intake_testing {

os::status create_directory_link(std::string_view target, std::string_view link) {
  if (symlink(std::string(target).c_str(), std::string(link).c_str()) != 0) {
    return os::failure_at(link);
  }
  return os::success();
}

// Each level is made relative to the one before, so no call sees the whole path.
os::status create_directory_chain(std::string_view base, std::string_view name,
                                  std::size_t levels) {
  const std::string folder(name);
  os::descriptor current(open(std::string(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return os::failure_at(base);
  for (std::size_t level = 0; level < levels; ++level) {
    if (mkdirat(current.fd, folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return os::failure_at(base);
    }
    os::descriptor next(openat(current.fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (next.fd < 0) return os::failure_at(base);
    std::swap(current.fd, next.fd);
  }
  return os::success();
}

os::status lock_path(std::string_view path) {
  if (chmod(std::string(path).c_str(), 0) != 0) return os::failure_at(path);
  return os::success();
}

}  // namespace intake_testing
