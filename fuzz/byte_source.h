#pragma once
// Splitting a fuzz input into the values a target needs.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

/// Reads bytes, numbers and texts from the front of a fuzz input. Once the input is used
/// up every read gives zero or the empty text, so a target never runs out of values.
class byte_source {
 public:
  byte_source(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  /// A little-endian number of `width` bytes (at most 8).
  std::uint64_t number(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && i < 8; ++i) value |= std::uint64_t{byte()} << (8 * i);
    return value;
  }

  /// A text of up to 255 bytes: one length byte, then that many bytes (fewer at the end).
  std::string_view text() {
    const std::size_t length = byte();
    const std::string_view value = rest_.substr(0, length);
    rest_.remove_prefix(value.size());
    return value;
  }

  /// Everything not read yet.
  std::string_view rest() {
    const std::string_view value = rest_;
    rest_ = {};
    return value;
  }

 private:
  std::string_view rest_;
};

}  // namespace fuzz
