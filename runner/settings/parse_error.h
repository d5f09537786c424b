#pragma once
// Why a run's settings were refused, from the command line or a settings variable.

#include <optional>
#include <string>

#include "os/result.h"
#include "runner/records/source_location.h"

namespace docket {

/// A refused option or settings variable: the message without the "error: " prefix.
struct parse_error {
  std::string message;
  /// Set for a settings variable: the place that refused it. Such a refusal is reported as an
  /// abort of the main thread at that place, since the variable was not typed on the command
  /// line that the "error: " form answers.
  std::optional<source_location> refused_at;
};

/// A value read from the settings, or why it was refused.
template <class T>
using settings_result = os::basic_result<T, parse_error>;

}  // namespace docket
