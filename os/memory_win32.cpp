// Pages reserved and committed through VirtualAlloc.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "os/memory.h"

namespace os {

namespace {

// Address space set aside for each set of pages, so that most can grow in place: reserving
// costs no memory, only address space, of which a 64-bit process has plenty.
constexpr std::size_t least_reservation = std::size_t{256} << 20;

}  // namespace

char* map_pages(std::size_t size) {
  void* reserved =
      VirtualAlloc(nullptr, std::max(size, least_reservation), MEM_RESERVE, PAGE_READWRITE);
  if (reserved == nullptr) reserved = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
  if (reserved == nullptr) throw std::bad_alloc();
  if (VirtualAlloc(reserved, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(reserved, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  return static_cast<char*>(reserved);
}

// Within the reservation the pages grow where they are; past it the bytes move into a larger
// one.
char* grow_pages(char* pages, std::size_t old_size, std::size_t new_size) {
  MEMORY_BASIC_INFORMATION after{};
  if (VirtualQuery(pages + old_size, &after, sizeof after) == sizeof after &&
      after.AllocationBase == pages && after.State == MEM_RESERVE &&
      after.RegionSize >= new_size - old_size) {
    if (VirtualAlloc(pages + old_size, new_size - old_size, MEM_COMMIT, PAGE_READWRITE) == nullptr)
      throw std::bad_alloc();
    return pages;
  }
  char* grown = map_pages(new_size);
  std::memcpy(grown, pages, old_size);
  unmap_pages(pages, old_size);
  return grown;
}

void unmap_pages(char* pages, std::size_t) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace os
