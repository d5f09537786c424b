// The one wording of a refused path variable.

#include "os/environment.h"

namespace os {

// Lets a caller take an empty result to mean unset or usable: `not_a_path` is refused outright,
// and a `path` only when its value is empty.
std::optional<std::string> path_variable_refusal(std::string_view name, const path_setting& value,
                                                 std::string_view should_be) {
  const std::string variable(name);
  switch (value.kind) {
    case path_setting_kind::unset:
      return std::nullopt;
    case path_setting_kind::not_a_path:
      return variable + " is set to a value that is not valid text, should be " +
             std::string(should_be) + "; set it to a path the system can convert, or unset it.";
    case path_setting_kind::path:
      if (!value.path.empty()) return std::nullopt;
      return variable + " is ``, should be " + std::string(should_be) + ".";
  }
  // Each case above returns, so this line serves only a `kind` outside the enumerators.
  return std::nullopt;
}

}  // namespace os
