// Peak resident memory through getrusage (Linux reports kilobytes).

#include <sys/resource.h>

#include "os/bench/peak_memory.h"

namespace bench_os {

std::size_t peak_resident_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

}  // namespace bench_os
