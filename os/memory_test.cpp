// Pages taken from the system keep their bytes however far they grow.

#include "os/memory.h"

#include <gtest/gtest.h>

namespace {

TEST(grow_pages, keeps_the_bytes_within_and_past_the_space_first_set_aside) {
  constexpr std::size_t page = 4096;
  char* pages = os::map_pages(page);
  for (std::size_t i = 0; i < page; ++i) pages[i] = static_cast<char>(i % 251);

  // A small step, then one far past any space set aside at first; only the written pages cost
  // memory.
  for (const std::size_t size : {2 * page, std::size_t{512} << 20}) {
    SCOPED_TRACE(size);
    const std::size_t before = size == 2 * page ? page : 2 * page;
    pages = os::grow_pages(pages, before, size);
    bool kept = true;
    for (std::size_t i = 0; i < page && kept; ++i) kept = pages[i] == static_cast<char>(i % 251);
    EXPECT_TRUE(kept) << "a byte changed as the pages grew";
    pages[size - 1] = 'e';  // the new end can be written
    EXPECT_EQ(pages[size - 1], 'e');
  }
  os::unmap_pages(pages, std::size_t{512} << 20);
}

}  // namespace
