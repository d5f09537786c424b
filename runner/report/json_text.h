#pragma once
// JSON string escaping for the machine-readable reports.

#include <string>
#include <string_view>

namespace docket {

/// Appends `text` to `out` between double quotes, escaped byte by byte for a JSON string:
/// \b \t \n \f \r, other bytes below 0x20 and 0x7F as \u00xx, \" and \\; every other
/// byte (multi-byte UTF-8 included) is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace docket
