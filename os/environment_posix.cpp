// The process environment on POSIX: variables are byte strings, kept when they are UTF-8.

#include <cstdlib>
#include <string>

#include "os/environment.h"
#include "os/utf8.h"

// Looks up single variables with getenv and walks `environ` for the full list, copying what it
// finds into strings. Entries that are not valid UTF-8 are dropped by get_variable and
// variables(), while get_path_variable keeps the bytes as they are.
extern char** environ;

namespace os {

std::optional<std::string> get_variable(std::string_view name) {
  // getenv needs a terminated name, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

path_setting get_path_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return {};
  return {path_setting_kind::path, std::string(value)};
}

std::vector<environment_variable> variables() {
  std::vector<environment_variable> found;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The first `=` ends the name: `A=b=c` gives `A` and `b=c`.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || !is_valid_utf8(text)) continue;
    found.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
  }
  return found;
}

bool same_variable_name(std::string_view a, std::string_view b) { return a == b; }

}  // namespace os
