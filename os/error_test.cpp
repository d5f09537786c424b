/*
 * Checks the two text forms on errors built by hand, so the expected strings hold on both
 * platforms. Only error_from_code meets real system texts, and there the test asks just for what
 * both systems share.
 */
#include "os/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(os_error, debug_form_shows_code_kind_message_and_a_quoted_path) {
  os::error e{2, os::error_kind::not_found, "No such file or directory", {}};
  EXPECT_EQ(os::debug_form(e),
            "os_error { code: 2, kind: not_found, message: \"No such file or directory\" }");
  e.path = "C:\\build\\say \"hi\".exe";
  EXPECT_EQ(os::debug_form(e),
            "os_error { code: 2, kind: not_found, message: \"No such file or directory\", "
            "path: \"C:\\\\build\\\\say \\\"hi\\\".exe\" }");
}

TEST(os_error, text_names_the_system_text_and_the_code_once) {
  struct text_case {
    os::error failure;
    std::string expected;
  };
  // In turn: a message without the code, no message, so that the kind's name stands in, and a
  // message that already carries the code.
  const std::vector<text_case> cases = {
      {{28, os::error_kind::other, "No space left on device", ""},
       "No space left on device (os error 28)"},
      {{32, os::error_kind::broken_pipe, "", ""}, "broken_pipe (os error 32)"},
      {{1234, os::error_kind::other, "Unknown error (os error 1234)", ""},
       "Unknown error (os error 1234)"},
  };
  for (const text_case& c : cases) EXPECT_EQ(os::error_text(c.failure), c.expected);
}

TEST(os_error, codes_map_to_their_kind_with_the_system_text) {
  // 2 is "not found" on both platforms (ENOENT, ERROR_FILE_NOT_FOUND).
  const os::error e = os::error_from_code(2);
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.kind, os::error_kind::not_found);
  EXPECT_FALSE(e.message.empty());
  // On Windows this holds only because system_text trims the line end.
  EXPECT_NE(e.message.back(), '\n');
}

}  // namespace
