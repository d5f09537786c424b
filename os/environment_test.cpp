/*
 * Tests the environment functions on variables that the tests set in their own process, then the
 * wording of refusals and, at the end, the random source. Tests that set a variable remove it
 * again as their last step; the path test relies on a clean start, since it first expects its
 * variable to be unset. What counts as a path and how names compare differ by platform, so those
 * checks branch on `_WIN32`.
 */
#include "os/environment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/random.h"
#include "os/testing/environment_change.h"

#ifdef _WIN32
#include "os/testing/unpaired_surrogate.h"
#endif

namespace {

TEST(environment, set_variables_are_seen_and_removed_ones_are_not) {
  // C3 A9 is one character in UTF-8, so a value beyond ASCII has to survive both the write and the
  // read.
  intake_testing::set_variable("INTAKE_ENV_TEST", "value with spaces \xC3\xA9");
  EXPECT_EQ(os::get_variable("INTAKE_ENV_TEST"), "value with spaces \xC3\xA9");
  const auto all = os::variables();
  const auto listed = std::find_if(all.begin(), all.end(), [](const os::environment_variable& v) {
    return v.name == "INTAKE_ENV_TEST";
  });
  // Fatal, because the next check dereferences `listed`.
  ASSERT_NE(listed, all.end());
  EXPECT_EQ(listed->value, "value with spaces \xC3\xA9");

  intake_testing::set_variable("INTAKE_ENV_TEST", std::nullopt);
  EXPECT_EQ(os::get_variable("INTAKE_ENV_TEST"), std::nullopt);
}

TEST(environment, an_empty_value_is_still_set) {
  intake_testing::set_variable("INTAKE_ENV_EMPTY", "");
  // An optional that holds an empty string is not equal to nullopt, so reporting the variable as
  // unset would fail here.
  EXPECT_EQ(os::get_variable("INTAKE_ENV_EMPTY"), "");
  intake_testing::set_variable("INTAKE_ENV_EMPTY", std::nullopt);
}

TEST(environment, a_path_variable_that_is_set_is_never_taken_for_an_unset_one) {
  EXPECT_EQ(os::get_path_variable("INTAKE_ENV_PATH").kind, os::path_setting_kind::unset);
  intake_testing::set_variable("INTAKE_ENV_PATH", "");
  // An empty value still has the kind `path`; refusing it is the task of path_variable_refusal.
  EXPECT_EQ(os::get_path_variable("INTAKE_ENV_PATH").kind, os::path_setting_kind::path);
  intake_testing::set_variable("INTAKE_ENV_PATH", "caf\xC3\xA9/vell");
  const auto text = os::get_path_variable("INTAKE_ENV_PATH");
  EXPECT_EQ(text.kind, os::path_setting_kind::path);
  EXPECT_EQ(text.path, "caf\xC3\xA9/vell");
#ifdef _WIN32
  // Both branches leave the variable set to a value that is not valid text, which the get_variable
  // check after them depends on.
  os::testing::set_unpaired_surrogate_variable("INTAKE_ENV_PATH");
  EXPECT_EQ(os::get_path_variable("INTAKE_ENV_PATH").kind, os::path_setting_kind::not_a_path);
#else
  // A POSIX path is bytes: Latin-1 "é" is a path like any other.
  intake_testing::set_variable("INTAKE_ENV_PATH", "caf\xE9/vell");
  const auto bytes = os::get_path_variable("INTAKE_ENV_PATH");
  EXPECT_EQ(bytes.kind, os::path_setting_kind::path);
  EXPECT_EQ(bytes.path, "caf\xE9/vell");
#endif
  // Settings that are words keep taking a value that is not text for an unset one.
  EXPECT_EQ(os::get_variable("INTAKE_ENV_PATH"), std::nullopt);
  intake_testing::set_variable("INTAKE_ENV_PATH", std::nullopt);
  EXPECT_EQ(os::get_path_variable("INTAKE_ENV_PATH").kind, os::path_setting_kind::unset);
}

TEST(environment, names_compare_as_the_system_compares_them) {
  EXPECT_TRUE(os::same_variable_name("HOME", "HOME"));
  EXPECT_FALSE(os::same_variable_name("HOME", "HOMES"));
#ifdef _WIN32
  EXPECT_TRUE(os::same_variable_name("UserProfile", "USERPROFILE"));
#else
  EXPECT_FALSE(os::same_variable_name("home", "HOME"));
#endif
}

TEST(environment, a_refused_path_variable_names_itself_its_value_and_what_it_should_be) {
  const std::string_view should_be = "the path of a file to write";
  // `{}` is a default path_setting, whose kind is `unset`.
  EXPECT_EQ(os::path_variable_refusal("V", {}, should_be), std::nullopt);
  EXPECT_EQ(os::path_variable_refusal("V", {os::path_setting_kind::path, "a"}, should_be),
            std::nullopt);
  EXPECT_EQ(os::path_variable_refusal("V", {os::path_setting_kind::path, ""}, should_be),
            "V is ``, should be the path of a file to write.");
  EXPECT_EQ(os::path_variable_refusal("V", {os::path_setting_kind::not_a_path, ""}, should_be),
            "V is set to a value that is not valid text, should be the path of a file to write; "
            "set it to a path the system can convert, or unset it.");
}

TEST(random_source, fills_every_byte_with_fresh_values) {
  // Both buffers start as zeros, so a source that reported success without writing would leave
  // them equal and fail.
  unsigned char first[64] = {}, second[64] = {};
  ASSERT_TRUE(os::fill_random(first, sizeof first).ok());
  ASSERT_TRUE(os::fill_random(second, sizeof second).ok());
  EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
  // Looks at the last 16 of the 64 bytes: if they are all still zero, the fill stopped short.
  // Random bytes would do that with a chance of 1 in 2^128.
  EXPECT_TRUE(
      std::any_of(std::begin(first) + 48, std::end(first), [](unsigned char b) { return b != 0; }));
}

}  // namespace
