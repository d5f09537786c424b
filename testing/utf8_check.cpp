// An independent check of UTF-8 by decoding each character to its code point.

#include "testing/utf8_check.h"

namespace intake_testing {

// Refuses truncated, overlong, surrogate and out-of-range forms; empty input passes.
bool is_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t value = 0;
    // The lead byte's high bits give the length, and its remaining bits start the value.
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0FU;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07U;
    } else {
      return false;
    }
    if (bytes.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3FU);
    }
    // Indexed by length: the smallest value that needs that many bytes. C0 AF decodes to 0x2F,
    // below 0x80, so it is refused as overlong.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF) return false;
    if (value >= 0xD800 && value <= 0xDFFF) return false;
    at += length;
  }
  return true;
}

// Puts six bits in each following byte and the rest in the lead: 0xE9 becomes C3 A9. Surrogates
// are not refused here; the JSON reader rules them out before calling.
std::string utf8_of(char32_t c) {
  std::string out;
  auto put = [&](char32_t bits) { out += static_cast<char>(static_cast<unsigned char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0U | (c >> 6));
    put(0x80U | (c & 0x3FU));
  } else if (c < 0x10000) {
    put(0xE0U | (c >> 12));
    put(0x80U | ((c >> 6) & 0x3FU));
    put(0x80U | (c & 0x3FU));
  } else {
    put(0xF0U | (c >> 18));
    put(0x80U | ((c >> 12) & 0x3FU));
    put(0x80U | ((c >> 6) & 0x3FU));
    put(0x80U | (c & 0x3FU));
  }
  return out;
}

}  // namespace intake_testing
