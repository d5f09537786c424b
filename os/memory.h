#pragma once
// Pages taken straight from the system.

#include <cstddef>

namespace os {

/// Whole pages taken straight from the operating system, `size` bytes of them (a multiple of the
/// page size). Pages cost memory only once they are written. Where the system backs ordinary
/// memory with large pages on request, these ask for them: one first-write fault then fills
/// 2 MiB instead of 4 KiB, which is most of the cost of writing a lot of fresh memory. Failure
/// throws std::bad_alloc.
char* map_pages(std::size_t size);

/// Makes pages from map_pages hold `new_size` bytes, keeping the first `old_size`, and returns
/// where they now are. Linux extends them in place or moves them whole, never copying a byte
/// (except in a build with the thread sanitizer, which cannot follow such a move);
/// Windows commits more of the address space set aside for them and copies them into new pages
/// only past that. Failure throws std::bad_alloc and leaves the pages as they were.
char* grow_pages(char* pages, std::size_t old_size, std::size_t new_size);

/// Gives pages from map_pages or grow_pages back to the system.
void unmap_pages(char* pages, std::size_t size);

}  // namespace os
