#pragma once
// Decimal text of a double with a fixed number of decimals, independent of the locale.

#include <string>

namespace docket {

/// `value` rounded to nearest with exactly `decimals` digits after the point ("0.250").
std::string fixed_point_text(double value, int decimals);

}  // namespace docket
