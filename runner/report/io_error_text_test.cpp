/*
 * Checks the description that io_error_from gives for failures with different codes, kinds and
 * texts.
 */
#include "runner/report/io_error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docket {
namespace {

TEST(io_error_from, describes_system_text_and_code_once) {
  struct describe_case {
    os::error failure;
    std::string expected;
  };
  // Text without a code gets the code appended, empty text falls back to the name of the kind, and
  // text that already ends in the code must not gain it twice.
  const std::vector<describe_case> cases = {
      {{28, os::error_kind::other, "No space left on device", ""},
       "No space left on device (os error 28)"},
      {{32, os::error_kind::broken_pipe, "", ""}, "broken_pipe (os error 32)"},
      {{1234, os::error_kind::other, "Unknown error (os error 1234)", ""},
       "Unknown error (os error 1234)"},
  };
  for (const describe_case& c : cases) {
    EXPECT_EQ(io_error_from(c.failure).description, c.expected);
  }
}

}  // namespace
}  // namespace docket
