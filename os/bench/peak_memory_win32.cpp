// Peak resident memory: the process's peak working set.

#include <windows.h>
// Must follow windows.h.
#include <psapi.h>

#include "os/bench/peak_memory.h"

namespace bench_os {

std::size_t peak_resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace bench_os
