// A byte buffer's growth: on the heap while it is small, in pages of its own past that.

#include "os/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace os {

namespace {

// A short output fits the first piece of heap memory; past the heap's part, a copy of what is
// held would cost more than asking the system for pages.
constexpr std::size_t first_capacity = 4 * 1024;
constexpr std::size_t largest_on_heap = 64 * 1024;

// Room is handed out up to the next boundary of this size, its pages written first.
constexpr std::size_t ready_stretch = std::size_t{2} << 20;
constexpr std::size_t page_size = 4 * 1024;

bool on_heap(std::size_t capacity) { return capacity <= largest_on_heap; }

// Writes one byte in each page, so that the system has backed every page of the stretch before
// anything else writes to it.
void touch_pages(char* begin, char* end) {
  for (char* page = begin; page < end; page += page_size) *page = 0;
}

}  // namespace

byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : pages_(other.pages_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      ready_(std::exchange(other.ready_, 0)) {}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept {
  if (this != &other) {
    clear();
    pages_ = other.pages_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    ready_ = std::exchange(other.ready_, 0);
  }
  return *this;
}

byte_buffer::~byte_buffer() { clear(); }

// Pages of a buffer's own come ready: a reader that is handed fresh pages would take the
// system's first-write fault for each while it holds the stream, and on a pipe the writer at
// the other end then waits for it.
std::span<char> byte_buffer::room() {
  if (size_ == capacity_) grow_to(capacity_ == 0 ? first_capacity : capacity_ * 2);
  if (on_heap(capacity_)) return {data_ + size_, capacity_ - size_};
  if (ready_ <= size_) {
    const std::size_t end = std::min(capacity_, (size_ / ready_stretch + 1) * ready_stretch);
    touch_pages(data_ + ready_, data_ + end);
    ready_ = end;
  }
  return {data_ + size_, ready_ - size_};
}

void byte_buffer::take_written(std::size_t count) { size_ += count; }

void byte_buffer::clear() {
  if (on_heap(capacity_)) {
    std::free(data_);
  } else {
    pages_->unmap(data_, capacity_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  ready_ = 0;
}

void byte_buffer::grow_to(std::size_t capacity) {
  if (on_heap(capacity)) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
  } else if (on_heap(capacity_)) {
    char* pages = pages_->map(capacity);
    if (size_ != 0) std::memcpy(pages, data_, size_);
    std::free(data_);
    data_ = pages;
    ready_ = size_;
  } else {
    data_ = pages_->grow(data_, capacity_, capacity);
  }
  capacity_ = capacity;
}

}  // namespace os
