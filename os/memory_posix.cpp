// Peak resident memory through getrusage (Linux reports kilobytes); page blocks through mmap,
// large pages through madvise.

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <new>

#include "os/memory.h"

namespace os {

std::size_t peak_resident_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

void prefer_large_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The advice takes whole large pages: the range is narrowed to the ones inside it.
  constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + large_page - 1) & ~(large_page - 1);
  const std::uintptr_t last = (begin + size) & ~(large_page - 1);
  if (last > first) {
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

page_block::page_block(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  size_ = size;
  prefer_large_pages(data_, size_);
}

void page_block::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace os
