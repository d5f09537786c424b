#pragma once
// The process's own memory: its peak use, and blocks taken straight from the system.

#include <cstddef>

namespace os {

/// The most resident memory the process has held so far, in bytes (0 when unknown).
std::size_t peak_resident_bytes();

/// Asks the system to back the whole large pages inside [data, data + size) with large pages
/// when they are first written: one fault then fills 2 MiB instead of 4 KiB, which is most of
/// the cost of writing a large amount of fresh memory. Advice only; a system without large
/// pages for ordinary memory ignores it.
void prefer_large_pages(void* data, std::size_t size);

/// Whole pages taken straight from the operating system and handed back to it when the block
/// goes, so releasing one lowers the process's resident size at once. Pages cost memory only
/// once they are written, in large pages where the block has room for them (see
/// prefer_large_pages). Allocation failure throws std::bad_alloc.
class page_block {
 public:
  page_block() = default;
  explicit page_block(std::size_t size);
  page_block(page_block&& other) noexcept;
  page_block& operator=(page_block&& other) noexcept;
  page_block(const page_block&) = delete;
  page_block& operator=(const page_block&) = delete;
  ~page_block();

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  void release();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace os
