/*
 * Compares folder names with the exact names expected for a table of case names and attempts, then
 * for one name over the length limit.
 */
#include "support/kept_folder_name.h"

#include <gtest/gtest.h>

#include <string>

namespace intake {
namespace {

TEST(kept_folder_name, is_the_case_s_name_as_a_plain_folder_name_with_its_attempt) {
  // Replacement goes byte by byte: the two UTF-8 bytes after "caf" become two underscores, as do
  // the two colons.
  const struct {
    std::string case_name;
    std::optional<std::size_t> attempt;
    std::string folder;
  } samples[] = {
      {"stdin_body_accepted", std::nullopt, "stdin_body_accepted"},
      {"stdin_body_accepted", 3, "stdin_body_accepted.attempt-3"},
      {"tests::intake case/one", 12, "tests__intake_case_one.attempt-12"},
      {"caf\xC3\xA9", std::nullopt, "caf__"},
      {".hidden", std::nullopt, "home.hidden"},
      {"_x", 1, "home_x.attempt-1"},
      {"", std::nullopt, "home"},
  };
  for (const auto& entry : samples) {
    EXPECT_EQ(kept_folder_name(entry.case_name, entry.attempt), entry.folder) << entry.case_name;
  }
  // A long name is cut before the attempt, so that the attempt always shows.
  const std::string cut = kept_folder_name(std::string(300, 'a'), 7);
  // 200 bytes of the name and 10 of the attempt.
  EXPECT_EQ(cut, std::string(200, 'a') + ".attempt-7");
}

}  // namespace
}  // namespace intake
