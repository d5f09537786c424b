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
/// For settings that are a number or a word; a variable that names a path is read with
/// get_path_variable, so that a value which is set is never taken for an unset one.
std::optional<std::string> get_variable(std::string_view name);

/// How a variable that names a program, a file or a folder was found.
enum class path_setting_kind {
  unset,       ///< the variable is not set
  path,        ///< set: `path` holds its value
  not_a_path,  ///< set, to a value that no path of this program can carry
};

/// A variable that names a program, a file or a folder. On POSIX a path is bytes, so every
/// value that is set is a path, valid UTF-8 or not. On Windows the value must convert to
/// UTF-8: one with an unpaired surrogate is `not_a_path`, which callers refuse.
struct path_setting {
  path_setting_kind kind = path_setting_kind::unset;
  std::string path;  ///< when kind is `path`: the bytes as they are on POSIX, UTF-8 on Windows

  bool is_set() const { return kind != path_setting_kind::unset; }
};

/// Reads a variable that names a program, a file or a folder.
path_setting get_path_variable(std::string_view name);

/// Why a path variable that is set names no path: its value is empty, or (Windows) not text
/// that a path can carry. Every refusal of a path variable uses these words, which name the
/// variable, its value and what it `should_be` ("the path of a file to write"). Nothing when
/// the variable is unset or names a path.
std::optional<std::string> path_variable_refusal(std::string_view name, const path_setting& value,
                                                 std::string_view should_be);

/// Every variable whose name and value are valid text, in the order the environment lists them.
std::vector<environment_variable> variables();

/// Whether two variable names denote the same variable: exact on POSIX,
/// without regard to letter case on Windows.
bool same_variable_name(std::string_view a, std::string_view b);

/// Reads a variable as get_variable does; code that takes one lets tests stand in for the
/// environment.
using variable_lookup = std::function<std::optional<std::string>(std::string_view name)>;

/// Reads a variable as get_path_variable does, so that tests can stand in for the environment.
using path_lookup = std::function<path_setting(std::string_view name)>;

}  // namespace os
