// Large pages as the kernel reports them for this process. Linux only: the counts come from
// /proc, and a system with transparent large pages turned off skips.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "os/byte_buffer.h"
#include "os/memory.h"

namespace {

/// The process's anonymous memory in large pages, in KiB; nothing when it is not reported.
std::optional<long> large_page_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("AnonHugePages:", 0) != 0) continue;
    std::istringstream fields(line.substr(std::strlen("AnonHugePages:")));
    long kib = 0;
    if (fields >> kib) return kib;
  }
  return std::nullopt;
}

bool large_pages_can_be_asked_for() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(mode, text);
  return !text.empty() && text.find("[never]") == std::string::npos;
}

TEST(large_pages, pages_taken_from_the_system_are_written_in_large_pages) {
  if (!large_pages_can_be_asked_for()) GTEST_SKIP() << "transparent large pages are off here";
  const auto before = large_page_kib();
  if (!before) GTEST_SKIP() << "this kernel does not count large pages per process";
  constexpr std::size_t size = 16u << 20;

  char* pages = os::map_pages(size);
  std::memset(pages, 'p', size);
  const auto written = large_page_kib();
  ASSERT_TRUE(written);
  EXPECT_GE(*written - *before, 8192) << "few large pages in 16 MiB of written pages";
  os::unmap_pages(pages, size);

  // A buffer takes its first pages small and grows them; the grown part asks for large pages
  // all the same.
  const auto unmapped = large_page_kib();
  ASSERT_TRUE(unmapped);
  os::byte_buffer buffer;
  while (buffer.size() < size) {
    const auto room = buffer.room();
    std::memset(room.data(), 'b', room.size());
    buffer.take_written(room.size());
  }
  const auto grown = large_page_kib();
  ASSERT_TRUE(grown);
  EXPECT_GE(*grown - *unmapped, 8192) << "few large pages in a byte buffer grown to 16 MiB";
}

TEST(grow_pages, pages_that_cannot_grow_in_place_move_whole_and_keep_their_bytes_and_large_pages) {
  constexpr std::size_t size = 8u << 20;
  char* pages = os::map_pages(size);
  for (std::size_t i = 0; i < size; ++i) pages[i] = static_cast<char>(i % 251);
  // A page of something else right after the pages keeps them from growing where they are.
  void* neighbour = mmap(pages + size, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(neighbour, MAP_FAILED);
  const bool neighbour_is_adjacent = neighbour == pages + size;
  const auto before = large_page_kib();

  char* grown = os::grow_pages(pages, size, 2 * size);
  if (neighbour_is_adjacent) {
    EXPECT_NE(grown, pages) << "grew over its neighbour";
  }
  bool kept = true;
  for (std::size_t i = 0; i < size && kept; ++i) kept = grown[i] == static_cast<char>(i % 251);
  EXPECT_TRUE(kept) << "a moved byte changed";
  std::memset(grown + size, 'g', size);  // the new part can be written
  EXPECT_EQ(grown[2 * size - 1], 'g');
  if (large_pages_can_be_asked_for() && before) {
    const auto after = large_page_kib();
    ASSERT_TRUE(after);
    EXPECT_GE(*after - *before, 4096) << "the grown part is not written in large pages";
    EXPECT_GE(*after, 8192) << "the moved pages lost their large pages";
  }
  os::unmap_pages(grown, 2 * size);
  munmap(neighbour, 4096);
}

}  // namespace
