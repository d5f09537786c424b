#pragma once
// Reading a child's stream whole, as the tests that start children do.

#include <string>
#include <string_view>

#include "os/process.h"

namespace intake_testing {

/// Reads `stream` until its end and returns every byte. A read error ends the reading as the
/// end of the stream does: what came before it is returned.
std::string read_to_end(os::pipe_end& stream);

/// Reads `stream` into `seen` until `marker` is in it; false when the stream ends first.
bool read_until(os::pipe_end& stream, std::string_view marker, std::string& seen);

}  // namespace intake_testing
