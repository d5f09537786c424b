#pragma once
// Which temporary homes outlive their case (INTAKE_KEEP_HOMES), and where they go.

#include <optional>
#include <string>

#include "os/environment.h"
#include "os/result.h"

namespace intake {

/// Which homes are kept when their case ends.
enum class keep_policy { none, failed, all };

/// What the settings ask of the homes: which to keep, and the folder the kept ones move to
/// (Bazel's undeclared-outputs folder), when they do not stay where they were made.
struct keep_homes_choice {
  keep_policy policy = keep_policy::none;
  std::optional<std::string> destination;
};

/// Why the settings were refused, as a sentence naming the variable.
struct keep_homes_refusal {
  std::string message;
};

/// INTAKE_KEEP_HOMES: `failed`, `all` or `none`; unset means `none`, except under Bazel
/// (TEST_UNDECLARED_OUTPUTS_DIR set), where it means `failed` and the kept homes go to that
/// folder. Any other value is refused; so is an outputs folder that is empty or no path while
/// homes are kept. The suite reads this once before any case runs and stops on a refusal.
os::basic_result<keep_homes_choice, keep_homes_refusal> keep_homes_setting(
    const os::variable_lookup& lookup = os::get_variable,
    const os::path_lookup& paths = os::get_path_variable);

}  // namespace intake
