#pragma once
// The quoted form of a text, as failure messages show abort messages and expected texts.

#include <string>
#include <string_view>

namespace docket {

/// A text between double quotes with the escapes failure messages use.
std::string quoted_form(std::string_view text);

}  // namespace docket
