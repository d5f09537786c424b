#include "runner/report/bench_text.h"

#include <cmath>

#include "runner/report/number_text.h"

namespace docket {

namespace {

// `text` padded on the left with `fill` to `width` characters.
std::string padded(std::string text, std::size_t width, char fill) {
  if (text.size() < width) text.insert(0, width - text.size(), fill);
  return text;
}

}  // namespace

std::string grouped_number_text(double value) {
  // Rounded to hundredths first: a last group that rounds up to 1000 (999.999) carries into the
  // groups before it instead of being written as "1000.00".
  value = std::round(value * 100) / 100;
  std::string text;
  for (const double size : {1e9, 1e6, 1e3}) {
    if (value / size >= 1 || !text.empty()) {
      const std::string digits = fixed_point_text(std::floor(value / size), 0);
      text += (text.empty() ? digits : padded(digits, 3, '0')) + ",";
    }
    value = std::fmod(value, size);
  }
  const std::string digits = fixed_point_text(value, 2);
  return text + (text.empty() ? digits : padded(digits, 6, '0'));
}

std::string bench_text(const bench_figures& figures) {
  std::string text = padded(grouped_number_text(figures.median), 14, ' ') + " ns/iter (+/- " +
                     grouped_number_text(figures.deviation) + ")";
  if (figures.mib_per_second != 0) {
    text += " = " + std::to_string(figures.mib_per_second) + " MB/s";
  }
  return text;
}

}  // namespace docket
