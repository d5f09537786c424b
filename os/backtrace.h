#pragma once
// The calling thread's stack, as text, for abort reports.

#include <cstddef>
#include <string>
#include <vector>

namespace os {

/// One text per frame of the calling thread's stack, innermost first, leaving out the
/// `skip` innermost frames above the caller (the capture itself is never listed).
/// A symbol name where the system knows one, otherwise the frame's address.
std::vector<std::string> stack_frames(std::size_t skip);

}  // namespace os
