#pragma once
// An independent check of UTF-8, for judging the project's decoders and writers.

#include <string>
#include <string_view>

namespace intake_testing {

/// Whether `bytes` are well-formed UTF-8: shortest forms only, no surrogates, nothing past
/// U+10FFFF. Decodes each character to its code point, unlike the project's table of lead
/// bytes, so the two can be compared.
bool is_utf8(std::string_view bytes);

/// The UTF-8 form of one code point (no check of its range).
std::string utf8_of(char32_t code_point);

}  // namespace intake_testing
