// A run's outputs read as text, and the messages that quote them.

#include "support/outcome_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace intake {
namespace {

// Copies in rounds, each as large as the room the buffer offers, so text longer than one room is
// split; it ends only if each room has space. Empty text leaves the buffer untouched.
void fill(os::byte_buffer& buffer, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto room = buffer.room();
    const std::size_t count = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), count);
    // Counted only once the bytes are in place; the same count then drops them from the input.
    buffer.take_written(count);
    bytes.remove_prefix(count);
  }
}

tool_outcome outcome_of(std::uint32_t code, std::string_view output, std::string_view error) {
  tool_outcome outcome;
  outcome.status.code = code;
  fill(outcome.stdout_bytes, output);
  fill(outcome.stderr_bytes, error);
  return outcome;
}

// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

TEST(outcome_text, outputs_read_as_text_with_invalid_bytes_replaced) {
  // C3 opens a two-byte sequence that the end cuts off, and FF is never valid in UTF-8: one
  // replacement each.
  tool_outcome run = outcome_of(0, "out\xC3", "a\xFF NEW-ALARM");
  EXPECT_EQ(run.output_text(), "out" + std::string(replacement));
  EXPECT_EQ(run.error_text(), "a" + std::string(replacement) + " NEW-ALARM");

  // The search is in the text, whichever way it is made.
  EXPECT_TRUE(run.error_text_contains("NEW-ALARM"));
  EXPECT_TRUE(run.error_text_contains(" NEW"));
  EXPECT_FALSE(run.error_text_contains("new-alarm"));
  EXPECT_TRUE(run.error_text_contains(replacement));
  // The raw byte is gone from the text searched.
  EXPECT_FALSE(run.error_text_contains("\xFF"));

  // Comes last, since taking the text empties both buffers, stdout's too.
  EXPECT_EQ(run.take_error_text(), "a" + std::string(replacement) + " NEW-ALARM");
  EXPECT_TRUE(run.stdout_bytes.empty());
  EXPECT_TRUE(run.stderr_bytes.empty());
}

TEST(outcome_text, messages_quote_the_outputs_whole) {
  // E2 82 is a three-byte sequence cut short: one replacement, not two.
  EXPECT_EQ(failed_run_message(outcome_of(3, "o\r\nut", "e\xE2\x82")),
            "expected success; status=ExitStatus(ExitStatus(3)) stdout=o\r\nut stderr=e" +
                std::string(replacement));
  EXPECT_EQ(failed_run_message(outcome_of(1, "", "")),
            "expected success; status=ExitStatus(ExitStatus(1)) stdout= stderr=");
  EXPECT_EQ(quoting("stderr=", "late\n"), "stderr=late\n");
  EXPECT_EQ(quoting("", ""), "");
}

}  // namespace
}  // namespace intake
