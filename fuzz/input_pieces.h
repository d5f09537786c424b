#pragma once
// A fuzz input read as NUL-separated pieces, some of which set variables (NAME=VALUE): the way
// the targets that read settings make an environment and a command line from one input.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/environment.h"

namespace fuzz {

/// The pieces of one input: the variables set, in input order, and every other piece.
struct input_pieces {
  std::vector<std::pair<std::string, std::string>> variables;
  std::vector<std::string_view> others;

  /// A variable's value as the environment would give it: the first piece that sets it.
  std::optional<std::string> lookup(std::string_view name) const {
    for (const auto& [key, value] : variables) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  /// The same variable read as a path: every value set is one, as on POSIX.
  os::path_setting path(std::string_view name) const {
    std::optional<std::string> value = lookup(name);
    if (!value) return {};
    return {os::path_setting_kind::path, std::move(*value)};
  }
};

/// Splits `input` at NUL bytes; a piece that holds "=" and for which `names_variable` holds
/// sets a variable, any other piece is kept as it is. The pieces view `input`.
template <class Predicate>
input_pieces split_input(std::string_view input, Predicate names_variable) {
  input_pieces pieces;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && names_variable(piece)) {
      pieces.variables.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
    } else {
      pieces.others.push_back(piece);
    }
    start = end + 1;
  }
  return pieces;
}

}  // namespace fuzz
