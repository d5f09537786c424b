// Pages through mmap and mremap, large pages through madvise.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "os/memory.h"

namespace os {

namespace {

// The thread sanitizer does not follow pages that mremap extends or moves: a later mapping at an
// address they left looks to it like memory that another thread still writes. Built with it,
// pages grow by copying instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool remapping_is_seen = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool remapping_is_seen = false;
#else
constexpr bool remapping_is_seen = true;
#endif
#else
constexpr bool remapping_is_seen = true;
#endif

constexpr std::size_t large_page = std::size_t{2} << 20;

// Address space for `size` bytes starting on a large-page boundary, so that every whole large
// page of it can be backed by one; smaller sizes take what the system gives.
char* aligned_mapping(std::size_t size, int protection) {
  const std::size_t slack = size >= large_page ? large_page : 0;
  void* mapped = mmap(nullptr, size + slack, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  if (slack == 0) return static_cast<char*>(mapped);
  const std::uintptr_t aligned = (begin + large_page - 1) & ~std::uintptr_t{large_page - 1};
  if (aligned > begin) munmap(mapped, aligned - begin);
  if (const std::size_t tail = begin + slack - aligned; tail > 0)
    munmap(reinterpret_cast<char*>(aligned + size), tail);
  return reinterpret_cast<char*>(aligned);
}

// The advice covers the whole mapping, however small: it stays with the pages when they grow,
// so the large pages of the grown part need no advice of their own.
void advise_large_pages(char* pages, std::size_t size) {
#ifdef MADV_HUGEPAGE
  (void)madvise(pages, size, MADV_HUGEPAGE);
#else
  (void)pages;
  (void)size;
#endif
}

}  // namespace

char* map_pages(std::size_t size) {
  char* pages = aligned_mapping(size, PROT_READ | PROT_WRITE);
  advise_large_pages(pages, size);
  return pages;
}

// In place when the address space after the pages is free; otherwise the pages move whole onto
// an aligned stretch of reserved address space, page tables and all, so nothing is copied and
// large pages stay large.
char* grow_pages(char* pages, std::size_t old_size, std::size_t new_size) {
  if (!remapping_is_seen) {
    char* grown = map_pages(new_size);
    std::memcpy(grown, pages, old_size);
    unmap_pages(pages, old_size);
    return grown;
  }
  if (mremap(pages, old_size, new_size, 0) != MAP_FAILED) return pages;
  char* target = aligned_mapping(new_size, PROT_NONE);
  if (mremap(pages, old_size, new_size, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
    munmap(target, new_size);
    throw std::bad_alloc();
  }
  return target;
}

void unmap_pages(char* pages, std::size_t size) {
  if (pages != nullptr) munmap(pages, size);
}

}  // namespace os
