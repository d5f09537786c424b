#pragma once
// UTF-8 text read from bytes that may not be UTF-8. Portable: no operating-system call.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

/// Reads the character that starts at `text[at]` (at < text.size()) and moves `at` past it.
/// An ill-formed sequence gives nothing, and `at` moves past its maximal ill-formed subpart:
/// the longest prefix of a sequence that could still have been valid, or a single byte that
/// cannot start one.
std::optional<char32_t> next_utf8_character(std::string_view text, std::size_t& at);

/// Whether bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// The bytes as valid UTF-8: well-formed sequences are kept, and every maximal ill-formed
/// subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// Appends the bytes to `text` as decode_utf8_lossy makes them.
void append_utf8_lossy(std::string& text, std::string_view bytes);

}  // namespace os
