#pragma once
// Showing arbitrary bytes as UTF-8 text.

#include <string>
#include <string_view>

namespace docket {

/// The bytes as valid UTF-8: well-formed sequences are kept, and every maximal ill-formed
/// subpart (the longest prefix of a sequence that could still have been valid, or a single
/// byte that cannot start one) becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace docket
