#pragma once
// Conversion between the UTF-8 text of the API and the UTF-16 text of Windows calls.
// Used only by the Windows half of the operating-system layer.

#include <optional>
#include <string>
#include <string_view>

namespace os {

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen_text(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow_text(std::wstring_view text);
/// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> narrow_text_strictly(std::wstring_view text);

}  // namespace os
