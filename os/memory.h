#pragma once
// The process's own memory: its peak use, and blocks taken straight from the system.

#include <cstddef>

namespace os {

/// The most resident memory the process has held so far, in bytes (0 when unknown).
std::size_t peak_resident_bytes();

/// Whole pages taken straight from the operating system and handed back to it when the block
/// goes, so releasing one lowers the process's resident size at once. Pages cost memory only
/// once they are written. Allocation failure throws std::bad_alloc.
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
