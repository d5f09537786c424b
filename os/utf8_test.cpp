/*
 * Runs well-formed and ill-formed byte strings through the decoder and compares the results
 * exactly. One table drives the lossy decoding, its appending form and the validity check
 * together, so the three have to agree on every input. A second table steps through
 * next_utf8_character itself and compares code points.
 */
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string r = "\xEF\xBF\xBD";

TEST(utf8, each_maximal_ill_formed_subpart_is_one_replacement_and_makes_the_text_invalid) {
  struct decode_case {
    std::string bytes;
    std::string expected;
  };
  // In "\xE2\x82 \x80" the lead announces three bytes and 0x82 fits, but the space does not. The
  // first two bytes become one replacement, and the space is then read again as a character of its
  // own.
  const std::vector<decode_case> cases = {
      {"plain ascii\r\n", "plain ascii\r\n"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
      {"\x80", r},                          // lone continuation byte
      {"\xE2\x82 \x80", r + " " + r},       // truncated, then a lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong lead: every byte on its own
      {"\xE2\x82", r},                      // truncated at the end: one replacement
      {"\xE2\x82x", r + "x"},               // truncated before an ASCII byte
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"a\xF0\x9F\x98", "a" + r},           // truncated four-byte form
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
      {"\xFF\xFE", r + r},
      {"NEW-ALARM\xFFSCHEDULED", "NEW-ALARM" + r + "SCHEDULED"},
  };
  for (const decode_case& c : cases) {
    EXPECT_EQ(os::decode_utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    std::string appended = "kept: ";
    os::append_utf8_lossy(appended, c.bytes);
    EXPECT_EQ(appended, "kept: " + c.expected) << testing::PrintToString(c.bytes);
    // Decoding changes only ill-formed input, so a case whose expected text equals its bytes is
    // exactly a valid one.
    EXPECT_EQ(os::is_valid_utf8(c.bytes), c.bytes == c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(utf8, a_replacement_character_in_the_input_is_valid_text) {
  EXPECT_TRUE(os::is_valid_utf8("a" + r + "b"));
  EXPECT_EQ(os::decode_utf8_lossy("a" + r + "b"), "a" + r + "b");
}

TEST(utf8, characters_are_read_to_their_code_points) {
  struct read_case {
    std::string text;
    std::vector<std::optional<char32_t>> characters;
  };
  // For 0x20AC, lead 0xE2 gives 2, then 0x82 makes it 0x82, and 0xAC makes it 0x20AC.
  const std::vector<read_case> cases = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xF4\x8F\xBF\xBF\xEF\xBF\xBF", {0x10FFFF, 0xFFFF}},
      {"\xE2\x82z\xC0", {std::nullopt, U'z', std::nullopt}},
  };
  for (const read_case& c : cases) {
    std::vector<std::optional<char32_t>> read;
    // The loop has no step of its own: each call moves `at` by at least one byte, even when it
    // returns nothing.
    for (std::size_t at = 0; at < c.text.size();)
      read.push_back(os::next_utf8_character(c.text, at));
    EXPECT_EQ(read, c.characters) << testing::PrintToString(c.text);
  }
}

}  // namespace
