#include "runner/report/utf8.h"

namespace docket {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Number of bytes a lead byte announces and the allowed range of the byte after it;
// 0 when the byte cannot start a sequence.
struct lead_rule {
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

lead_rule rule_for(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (in_range(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (in_range(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (in_range(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const lead_rule rule = rule_for(lead);
    if (rule.length == 1) {
      text += bytes[at];
      ++at;
      continue;
    }
    if (rule.length == 0) {
      text += replacement;
      ++at;
      continue;
    }
    // Accept continuation bytes while they fit; stop at the first that does not.
    std::size_t matched = 1;
    while (matched < rule.length && at + matched < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[at + matched]);
      const bool fits = matched == 1 ? in_range(next, rule.second_low, rule.second_high)
                                     : in_range(next, 0x80, 0xBF);
      if (!fits) break;
      ++matched;
    }
    if (matched == rule.length) {
      text.append(bytes.substr(at, matched));
    } else {
      text += replacement;
    }
    at += matched;
  }
  return text;
}

}  // namespace docket
