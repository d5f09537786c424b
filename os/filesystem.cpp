// Path text handling shared by both platforms.

#include "os/filesystem.h"

#include <cstddef>

namespace os {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The position of the last separator, or npos.
std::size_t last_separator(std::string_view path) {
  // `i` is one past the character looked at, so the unsigned counter can stop at 0 without
  // wrapping.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// At least one character is kept, so "/" stays "/" while "a//" becomes "a".
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string joined(base);
  // A base that already ends in a separator, such as the root "/", gets no second one.
  if (!is_separator(joined.back())) joined += path_separator;
  joined += name;
  return joined;
}

result<std::string> absolute_path(std::string_view path) {
  if (is_absolute_path(path)) return std::string(path);
  auto current = current_directory();
  if (!current) return current.failure();
  return join_path(*current, path);
}

// The parent of "/" is "/" itself, so a caller that climbs upwards must stop when the result
// equals its input.
std::string parent_path(std::string_view path) {
  path = without_trailing_separators(path);
  const auto separator = last_separator(path);
  if (separator == std::string_view::npos) return {};
  // Keep the root itself: "/" on POSIX, "C:\" on Windows.
  if (separator == 0) return std::string(path.substr(0, 1));
#ifdef _WIN32
  // "C:\x" has its separator at 2 and gives "C:\"; without the backslash, "C:" would mean the
  // current directory of that drive.
  if (separator == 2 && path[1] == ':') return std::string(path.substr(0, 3));
#endif
  return std::string(path.substr(0, separator));
}

std::string last_component(std::string_view path) {
  path = without_trailing_separators(path);
  const auto separator = last_separator(path);
  if (separator == std::string_view::npos) return std::string(path);
  // For the root "/" nothing follows the separator, so the result is empty; "a/b/" gives "b".
  return std::string(path.substr(separator + 1));
}

}  // namespace os
