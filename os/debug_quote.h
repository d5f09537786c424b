#pragma once
// Texts as failure messages and debug forms show them. Portable: no operating-system call.

#include <string>
#include <string_view>

namespace os {

/// The text in double quotes. Backslash, quote, tab, carriage return, line feed and NUL are
/// escaped with a backslash; every other character that is not printable (controls, format
/// characters, separators other than the space, private use, noncharacters, unassigned
/// planes) or that joins the character before it is written as \u{hex}; and each maximal
/// ill-formed UTF-8 subpart shows as one U+FFFD. Everything else is kept as it is.
std::string debug_quote(std::string_view text);

/// As debug_quote, but each byte of an ill-formed UTF-8 subpart shows as \xHH (two lowercase
/// hexadecimal digits), so that the quoted form names exactly these bytes: the form for paths,
/// whose bytes need not be UTF-8.
std::string debug_quote_bytes(std::string_view text);

}  // namespace os
