#pragma once
// Stopping a fuzz run when a property of the code under test fails: the fuzzer then keeps
// the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

/// Ends the process with `what` on standard error when `holds` is false.
inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace fuzz
