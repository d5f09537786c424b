// Peak resident memory: the process's peak working set; pages through VirtualAlloc.

#include <windows.h>
// Must follow windows.h.
#include <psapi.h>

#include <cstring>
#include <new>

#include "os/memory.h"

namespace os {

std::size_t peak_resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

// Large pages for ordinary memory need a privilege that users do not have; nothing to ask.
void prefer_large_pages(void*, std::size_t) {}

char* map_pages(std::size_t size) {
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  return static_cast<char*>(pages);
}

// An allocation cannot be extended: the bytes move into a larger one.
char* grow_pages(char* pages, std::size_t old_size, std::size_t new_size) {
  char* grown = map_pages(new_size);
  std::memcpy(grown, pages, old_size);
  unmap_pages(pages, old_size);
  return grown;
}

void unmap_pages(char* pages, std::size_t) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace os
