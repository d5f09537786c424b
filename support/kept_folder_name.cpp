#include "support/kept_folder_name.h"

namespace intake {

namespace {

/// The longest case name a kept folder takes, leaving room for the attempt, the random part
/// and a suffix within any file system's limit of 255 bytes.
constexpr std::size_t longest_case_folder_name = 200;

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

std::string kept_folder_name(std::string_view case_name, std::optional<std::size_t> attempt) {
  std::string name(case_name.substr(0, longest_case_folder_name));
  for (char& c : name) {
    if (!is_plain(c)) c = '_';
  }
  if (name.empty() || name.front() == '.' || name.front() == '_') name = "home" + name;
  if (attempt) name += ".attempt-" + std::to_string(*attempt);
  return name;
}

}  // namespace intake
