// UTF-8 sequences by their lead byte: shortest forms only, no surrogates, nothing past U+10FFFF.

#include "os/utf8.h"

namespace os {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// What a lead byte announces: the length of its sequence (0 when it cannot start one) and the
/// range of the byte after it, which rules out overlong forms, surrogates and values past
/// U+10FFFF. The bytes after that one are always 0x80 to 0xBF.
struct lead_rule {
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

lead_rule rule_for(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

std::optional<char32_t> next_utf8_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  ++at;
  if (lead < 0x80) return lead;
  const lead_rule rule = rule_for(lead);
  if (rule.length == 0) return std::nullopt;
  // The lead byte keeps 7 - length bits of the value.
  char32_t value = lead & (0x7FU >> rule.length);
  unsigned char low = rule.second_low;
  unsigned char high = rule.second_high;
  for (std::size_t i = 1; i < rule.length; ++i) {
    if (at == text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[at]);
    if (next < low || next > high) return std::nullopt;
    value = (value << 6) | (next & 0x3FU);
    ++at;
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (!next_utf8_character(bytes, at)) return false;
  }
  return true;
}

void append_utf8_lossy(std::string& text, std::string_view bytes) {
  std::size_t kept_from = 0;  // the start of the well-formed run not yet copied
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    if (next_utf8_character(bytes, at)) continue;
    text.append(bytes.substr(kept_from, start - kept_from));
    text += replacement;
    kept_from = at;
  }
  text.append(bytes.substr(kept_from));
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  append_utf8_lossy(text, bytes);
  return text;
}

}  // namespace os
