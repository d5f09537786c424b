#pragma once
// Conversion between the UTF-8 text of the API and the UTF-16 text of Windows calls.
// Used only by the Windows half of the operating-system layer.

#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen_text(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow_text(std::wstring_view text);
/// UTF-16 to UTF-8; fails (ERROR_NO_UNICODE_TRANSLATION) when the text holds an unpaired
/// surrogate.
result<std::string> narrow_text_strictly(std::wstring_view text);

/// The "\\?\" form of a path: absolute, with backslashes, so that paths longer than MAX_PATH
/// work; a "\\server\share" path takes the "\\?\UNC\" form.
std::wstring long_path_form(std::string_view path);

}  // namespace os
