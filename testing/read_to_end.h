#pragma once
// Reading a child's stream whole, as the tests that start children do.

#include <string>

#include "os/process.h"

namespace intake_testing {

/// Reads `stream` until its end and returns every byte. A read error ends the reading as the
/// end of the stream does: what came before it is returned.
std::string read_to_end(os::pipe_end& stream);

}  // namespace intake_testing
