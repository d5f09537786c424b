// Ownership of page blocks; the system calls are in the platform files.

#include "os/memory.h"

#include <utility>

namespace os {

page_block::page_block(page_block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

page_block& page_block::operator=(page_block&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

page_block::~page_block() { release(); }

}  // namespace os
