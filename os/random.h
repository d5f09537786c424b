#pragma once
// The operating system's random source.

#include <cstddef>

#include "os/error.h"

namespace os {

/// Fills `size` bytes at `out` from the operating system's random source
/// (getrandom on Linux, BCryptGenRandom / RtlGenRandom on Windows).
status fill_random(void* out, std::size_t size);

}  // namespace os
