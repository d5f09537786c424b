/*
 * Checks both quoting functions against tables of an input and the exact quoted text expected for
 * it. The first test covers well-formed UTF-8: what stays as it is and what is escaped. The other
 * two feed ill-formed bytes, once to the form that replaces them and once to the form that spells
 * them out. The tests share no state, and a failing row does not stop the rows after it.
 */
#include "os/debug_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(debug_quote, escapes_what_failure_messages_must_not_show_raw) {
  // The row with a NUL is built with an explicit length of 3; from the bare literal the string
  // would end after "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain text, with 'quotes'", "\"plain text, with 'quotes'\""},
      {"C:\\build\\say \"hi\".exe", "\"C:\\\\build\\\\say \\\"hi\\\".exe\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1b[1m\x7f", "\"\\u{1}\\u{1b}[1m\\u{7f}\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"e\xcc\x81", "\"e\\u{301}\""},                          // combining acute accent
      {"\xe2\x80\x8d\xef\xbb\xbf", "\"\\u{200d}\\u{feff}\""},  // format characters
      {"\xc2\xa0|\xe2\x80\xa8", "\"\\u{a0}|\\u{2028}\""},      // no-break space, line separator
      {"\xc2\x85", "\"\\u{85}\""},                             // a C1 control
      {"\xef\xbf\xbe", "\"\\u{fffe}\""},                       // a noncharacter
      {"\xee\x80\x80", "\"\\u{e000}\""},                       // private use
      {"\xf3\xa0\x84\x80", "\"\\u{e0100}\""},                  // variation selector 17
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(os::debug_quote(text), expected) << text;
}

TEST(debug_quote, replaces_each_maximal_invalid_sequence_once) {
  const std::string replacement = "\xef\xbf\xbd";
  // How many replacements a row expects depends on where a sequence stops being possible. E2 82
  // could still be completed, so both bytes make one subpart. After ED only 80 to 9F may follow,
  // so ED A0 80 falls into three, and F4 90 80 80 into four because 90 would pass U+10FFFF. In the
  // first row the literal is split, since a hex escape would otherwise take the "b" as a further
  // digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xff"
       "b",
       "a" + replacement + "b"},
      {"\xe2\x82", replacement},  // truncated three-byte sequence
      {"\xe2\x82z", replacement + "z"},
      {"\xc0\xaf", replacement + replacement},                    // overlong lead: two subparts
      {"\xed\xa0\x80", replacement + replacement + replacement},  // encoded surrogate
      {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"\xf0\x9f\x98", replacement},
      {"\x80\x80", replacement + replacement},
  };
  for (const auto& [text, expected] : cases) {
    // The input is printed through gtest because its raw bytes are not valid text for a failure
    // message.
    EXPECT_EQ(os::debug_quote(text), "\"" + expected + "\"") << testing::PrintToString(text);
  }
}

TEST(debug_quote_bytes, names_every_byte_that_is_not_utf8_and_quotes_the_rest_alike) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/caf\xe9", "\"/tmp/caf\\xe9\""},          // a Latin-1 byte
      {"\xe2\x82z", "\"\\xe2\\x82z\""},               // a truncated sequence: each of its bytes
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // a real U+FFFD stays itself
      {"a\\xe9\n\"b\"", "\"a\\\\xe9\\n\\\"b\\\"\""},  // a backslash is escaped: \x is never text
      {"\xf3\xa0\x84\x80", "\"\\u{e0100}\""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(os::debug_quote_bytes(text), expected) << testing::PrintToString(text);
  }
}

}  // namespace
