#include "runner/report/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docket {
namespace {

TEST(decode_utf8_lossy, replaces_each_maximal_ill_formed_subpart_once) {
  const std::string r = "\xEF\xBF\xBD";
  struct decode_case {
    std::string bytes;
    std::string expected;
  };
  const std::vector<decode_case> cases = {
      {"plain ascii\n", "plain ascii\n"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\x80", r},                          // lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong lead: every byte on its own
      {"\xE2\x82", r},                      // truncated at the end: one replacement
      {"\xE2\x82x", r + "x"},               // truncated before an ASCII byte
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated four-byte form
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
      {"\xFF\xFE", r + r},
  };
  for (const decode_case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace docket
