// Peak resident memory: the process's peak working set; page blocks through VirtualAlloc.

#include <windows.h>
// Must follow windows.h.
#include <psapi.h>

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

page_block::page_block(std::size_t size) {
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  size_ = size;
}

void page_block::release() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace os
