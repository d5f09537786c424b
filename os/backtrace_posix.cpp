// The calling thread's stack through the C library's backtrace facility.

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

#include "os/backtrace.h"

namespace os {

[[gnu::noinline]] std::vector<std::string> stack_frames(std::size_t skip) {
  constexpr int capacity = 128;
  void* addresses[capacity];
  int count = backtrace(addresses, capacity);
  std::vector<std::string> frames;
  if (count <= 0) return frames;
  char** symbols = backtrace_symbols(addresses, count);
  // The first frame is this function.
  for (std::size_t i = 1 + skip; i < static_cast<std::size_t>(count); ++i) {
    if (symbols != nullptr) {
      frames.emplace_back(symbols[i]);
    } else {
      char text[2 + 2 * sizeof(void*) + 1];
      std::snprintf(text, sizeof text, "%p", addresses[i]);
      frames.emplace_back(text);
    }
  }
  std::free(symbols);
  return frames;
}

}  // namespace os
