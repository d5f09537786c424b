#pragma once
// A run of bytes that grows at its end, for outputs of any size.

#include <cstddef>
#include <span>
#include <string_view>

#include "os/memory.h"

namespace os {

/// Where a byte buffer takes its pages from once it outgrows the heap: three calls that behave
/// as map_pages, grow_pages and unmap_pages do. Asked only when the pages grow, never per read.
struct page_source {
  char* (*map)(std::size_t size);
  char* (*grow)(char* pages, std::size_t old_size, std::size_t new_size);
  void (*unmap)(char* pages, std::size_t size);
};

/// The operating system's own pages.
inline constexpr page_source system_pages{&map_pages, &grow_pages, &unmap_pages};

/// Bytes kept in the order they arrive, growing at the end without copying what a large buffer
/// already holds. A small buffer lives on the heap; past that it takes pages of its own from
/// the operating system, which grow by being extended or moved whole (see grow_pages) and go
/// back to the system when the buffer goes. Pages cost memory only once they are written.
/// Allocation failure throws std::bad_alloc.
class byte_buffer {
 public:
  byte_buffer() = default;
  /// A buffer whose pages come from `pages`, which must outlive it.
  explicit byte_buffer(const page_source& pages) : pages_(&pages) {}
  byte_buffer(byte_buffer&& other) noexcept;
  byte_buffer& operator=(byte_buffer&& other) noexcept;
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  ~byte_buffer();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  /// The unused room after the last byte, for a reader to fill, its pages already backed by
  /// the system. When there is none the buffer first grows, doubling what it can hold.
  std::span<char> room();
  /// Counts the first `count` bytes of room() as written: they now end the buffer.
  void take_written(std::size_t count);
  /// Empties the buffer and gives its memory back.
  void clear();

  friend bool operator==(const byte_buffer& buffer, std::string_view bytes) {
    return buffer.view() == bytes;
  }

 private:
  void grow_to(std::size_t capacity);

  const page_source* pages_ = &system_pages;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t ready_ = 0;  ///< pages of its own are written up to here
};

}  // namespace os
