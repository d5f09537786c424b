// Large pages as the kernel reports them for this process. Linux only: the counts come from
// /proc, and a system with transparent large pages turned off skips.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

TEST(large_pages, fresh_memory_that_asks_for_them_is_written_in_large_pages) {
  if (!large_pages_can_be_asked_for()) GTEST_SKIP() << "transparent large pages are off here";
  const auto before = large_page_kib();
  if (!before) GTEST_SKIP() << "this kernel does not count large pages per process";
  constexpr std::size_t size = 16u << 20;

  // A page block asks for them itself; ordinary heap memory asks through prefer_large_pages.
  os::page_block block(size);
  std::memset(block.data(), 'b', block.size());
  const auto with_block = large_page_kib();
  ASSERT_TRUE(with_block);
  EXPECT_GE(*with_block - *before, 2048) << "no large page in a written 16 MiB page block";

  std::string kept;
  kept.reserve(size);
  os::prefer_large_pages(kept.data(), kept.capacity());
  kept.append(size, 'k');
  const auto with_string = large_page_kib();
  ASSERT_TRUE(with_string);
  EXPECT_GE(*with_string - *with_block, 2048) << "no large page in a written 16 MiB string";
}

}  // namespace
