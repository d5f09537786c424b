/*
 * Turns nanosecond figures into grouped decimal text and joins them into one benchmark line. The
 * value is split from billions down to units, each step passing its remainder to the next. Once a
 * group has been written, the smaller ones are filled with zeros so that digits keep their place.
 */
#include "runner/report/bench_text.h"

#include <array>
#include <cmath>

#include "runner/report/number_text.h"

namespace docket {

namespace {

// `text` padded on the left with zeros to `width` characters.
std::string zero_padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::string grouped_number_text(double value) {
  static constexpr std::array<double, 4> group_sizes = {1e9, 1e6, 1e3, 1};
  std::string text;
  bool written = false;
  for (std::size_t i = 0; i < group_sizes.size(); ++i) {
    const double size = group_sizes[i];
    const bool last = i + 1 == group_sizes.size();
    if (value / size >= 1 || written || last) {
      if (last) {
        // The last group carries two decimals, so its padded width is 6: 1002003.5 leaves 3.5,
        // which becomes "003.50" after "1,002,".
        const std::string digits = fixed_point_text(value, 2);
        text += written ? zero_padded(digits, 6) : digits;
      } else {
        const std::string digits = fixed_point_text(std::floor(value / size), 0);
        text += written ? zero_padded(digits, 3) : digits;
        text += ',';
      }
      written = true;
    }
    value = std::fmod(value, size);
  }
  return text;
}

std::string bench_text(const bench_figures& figures) {
  std::string median = grouped_number_text(figures.median);
  // The size check keeps the unsigned subtraction from wrapping; a longer median stays whole.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string text = median + " ns/iter (+/- " + grouped_number_text(figures.deviation) + ")";
  if (figures.mib_per_second != 0) {
    text += " = " + std::to_string(figures.mib_per_second) + " MB/s";
  }
  return text;
}

}  // namespace docket
