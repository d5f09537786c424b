#include "os/environment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/random.h"
#include "os/testing/environment_change.h"

namespace {

TEST(environment, set_variables_are_seen_and_removed_ones_are_not) {
  intake_testing::set_variable("INTAKE_ENV_TEST", "value with spaces \xC3\xA9");
  EXPECT_EQ(os::get_variable("INTAKE_ENV_TEST"), "value with spaces \xC3\xA9");
  const auto all = os::variables();
  const auto listed = std::find_if(all.begin(), all.end(), [](const os::environment_variable& v) {
    return v.name == "INTAKE_ENV_TEST";
  });
  ASSERT_NE(listed, all.end());
  EXPECT_EQ(listed->value, "value with spaces \xC3\xA9");

  intake_testing::set_variable("INTAKE_ENV_TEST", std::nullopt);
  EXPECT_EQ(os::get_variable("INTAKE_ENV_TEST"), std::nullopt);
}

TEST(environment, an_empty_value_is_still_set) {
  intake_testing::set_variable("INTAKE_ENV_EMPTY", "");
  EXPECT_EQ(os::get_variable("INTAKE_ENV_EMPTY"), "");
  intake_testing::set_variable("INTAKE_ENV_EMPTY", std::nullopt);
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

TEST(random_source, fills_every_byte_with_fresh_values) {
  unsigned char first[64] = {}, second[64] = {};
  ASSERT_TRUE(os::fill_random(first, sizeof first).ok());
  ASSERT_TRUE(os::fill_random(second, sizeof second).ok());
  EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
  EXPECT_TRUE(
      std::any_of(std::begin(first) + 48, std::end(first), [](unsigned char b) { return b != 0; }));
}

}  // namespace
