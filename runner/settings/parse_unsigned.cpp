/*
 * Reads the text twice, first for stray characters and then for the value, so an overlong text
 * that holds a letter is reported as an invalid digit, not as too large.
 */
#include "runner/settings/parse_unsigned.h"

#include <limits>

namespace docket {

os::basic_result<std::uint64_t, number_error> parse_unsigned(std::string_view text) {
  if (text.empty()) return number_error{"cannot parse integer from empty string"};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return number_error{"invalid digit found in string"};
  for (char c : digits) {
    if (c < '0' || c > '9') return number_error{"invalid digit found in string"};
  }
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic wraps silently: at value
    // 1844674407370955161 a digit 5 still fits and a digit 6 is refused.
    if (value > (max - digit) / 10) return number_error{"number too large to fit in target type"};
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace docket
