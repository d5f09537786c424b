// Reading INTAKE_KEEP_HOMES and Bazel's undeclared-outputs folder.

#include "support/keep_homes_setting.h"

#include <string_view>

namespace intake {

namespace {

// Combines two variables into one choice: the outputs folder supplies the default policy,
// INTAKE_KEEP_HOMES may override it, and the folder is checked only once it is known that homes
// will be kept. A bad value comes back as a refusal for the caller to act on.
constexpr std::string_view keep_variable = "INTAKE_KEEP_HOMES";
constexpr std::string_view outputs_variable = "TEST_UNDECLARED_OUTPUTS_DIR";

}  // namespace

os::basic_result<keep_homes_choice, keep_homes_refusal> keep_homes_setting(
    const os::variable_lookup& lookup, const os::path_lookup& paths) {
  const os::path_setting outputs = paths(outputs_variable);
  keep_homes_choice choice;
  choice.policy = outputs.is_set() ? keep_policy::failed : keep_policy::none;
  // Read as a path so that a value which is not valid text is refused, never taken for unset.
  const os::path_setting value = paths(keep_variable);
  if (value.is_set()) {
    const std::optional<std::string> word = lookup(keep_variable);
    // A value with no text form is shown by its path, so the refusal can still quote it.
    const std::string shown = word ? *word : value.path;
    if (word == "failed") {
      choice.policy = keep_policy::failed;
    } else if (word == "all") {
      choice.policy = keep_policy::all;
    } else if (word == "none") {
      choice.policy = keep_policy::none;
    } else if (!shown.empty()) {
      // An empty value does not get here and leaves the default policy standing.
      return keep_homes_refusal{std::string(keep_variable) + " is `" + shown +
                                "`, should be failed, all or none."};
    }
  }
  // Without a destination, kept homes stay where they were made.
  if (choice.policy == keep_policy::none || !outputs.is_set()) return choice;
  if (outputs.kind == os::path_setting_kind::not_a_path || outputs.path.empty()) {
    return keep_homes_refusal{std::string(outputs_variable) +
                              " is set but names no folder, so no home can be kept there."};
  }
  choice.destination = outputs.path;
  return choice;
}

}  // namespace intake
