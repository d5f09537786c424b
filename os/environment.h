#pragma once
// The process environment, read only: nothing in this project changes its own environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

/// One variable of the environment, as text.
struct environment_variable {
  std::string name;
  std::string value;
};

/// The value of a variable when it is set and its value is valid text
/// (UTF-8 on POSIX; UTF-16 without unpaired surrogates on Windows, returned as UTF-8).
std::optional<std::string> get_variable(std::string_view name);

/// Every variable whose name and value are valid text, in the order the environment lists them.
std::vector<environment_variable> variables();

/// Whether two variable names denote the same variable: exact on POSIX,
/// without regard to letter case on Windows.
bool same_variable_name(std::string_view a, std::string_view b);

/// Reads a variable as get_variable does; code that takes one lets tests stand in for the
/// environment.
using variable_lookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace os
