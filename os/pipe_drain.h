#pragma once
// The plainest way to serve a child's pipes: the floor that a capture is measured against.

#include <cstddef>
#include <string_view>

#include "os/error.h"
#include "os/process.h"

namespace os {

/// Starts a child as child_process::start does, feeds it `body` and drains both of its outputs
/// in one loop on the calling thread, in large reads into one reused buffer whose bytes are
/// thrown away, then waits for it. Returns the number of output bytes read. For comparisons
/// only: the child must read its whole input.
result<std::size_t> drain_and_discard(const child_spec& spec, std::string_view body);

}  // namespace os
