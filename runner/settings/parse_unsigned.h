#pragma once
// The one integer rule of the command line and the settings variables.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/result.h"

namespace docket {

/// Why a text is not a number by the integer rule, in the words the messages quote.
struct number_error {
  std::string reason;
};

/// The integer rule: optional "+", one or more digits, fits in 64 bits.
os::basic_result<std::uint64_t, number_error> parse_unsigned(std::string_view text);

}  // namespace docket
