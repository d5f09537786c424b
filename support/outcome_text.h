#pragma once
// Messages that quote a run's outputs, made so that a large output is held as few times as the
// message needs.

#include <string>
#include <string_view>

#include "support/launch.h"

namespace intake {

/// The message of a run that was expected to succeed and did not: its status and both outputs
/// as text, "expected success; status=... stdout=... stderr=...". The outcome is taken over and
/// each output's bytes go as soon as its text is made.
std::string failed_run_message(tool_outcome outcome);

/// An abort message: the words, then the text they quote, made in the text's own buffer, so that
/// a large output is held by the message alone.
std::string quoting(std::string_view words, std::string text);

}  // namespace intake
