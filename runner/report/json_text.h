#pragma once
// Text pieces shared by the machine-readable reports: JSON string escaping and the
// shortest decimal form of a number of seconds.

#include <chrono>
#include <string>
#include <string_view>

namespace docket {

/// Appends `text` to `out` between double quotes, escaped byte by byte for a JSON string:
/// \b \t \n \f \r, other bytes below 0x20 and 0x7F as \u00xx, \" and \\; every other
/// byte (multi-byte UTF-8 included) is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

/// The shortest decimal that reads back as the same double, never with an exponent and
/// without a fraction part when the value is whole: 0.5, 2, 0.000123, 1000000.
/// Values that are not finite read "NaN", "inf" and "-inf".
std::string shortest_decimal(double value);

/// A duration as a double number of seconds: whole seconds plus nanoseconds / 10^9.
double seconds_of(std::chrono::nanoseconds duration);

}  // namespace docket
