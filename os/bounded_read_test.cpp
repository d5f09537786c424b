/*
 * Checks the file read against a scratch file of 200000 bytes, with one limit below its size and
 * one above, then against the same path once the file is gone.
 */
#include "os/bounded_read.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "os/filesystem.h"
#include "os/random.h"
#include "testing/scratch_folder.h"

namespace os {
namespace {

TEST(bounded_read, a_file_is_read_to_at_most_the_given_amount) {
  auto base = intake_testing::temporary_folder();
  ASSERT_TRUE(base.ok());
  std::array<std::uint8_t, 8> noise{};
  ASSERT_TRUE(fill_random(noise.data(), noise.size()).ok());
  std::string name = "bounded_read_test_";
  // Each random byte becomes a letter, 30 giving 'e', so that runs sharing the folder rarely
  // collide.
  for (const auto byte : noise) name += static_cast<char>('a' + byte % 26);
  const std::string path = join_path(*base, name);
  ASSERT_TRUE(write_file(path, std::string(200000, 'a')).ok());
  // 70000 is more than one 65536-byte buffer holds, so the limit falls in a later read.
  const auto part = read_file_prefix(path, 70000);
  const auto whole = read_file_prefix(path, 300000);
  (void)remove_file(path);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part.value(), std::string(70000, 'a'));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), 200000u);

  const auto missing = read_file_prefix(path, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, error_kind::not_found);
  EXPECT_EQ(missing.failure().path, path);
}

}  // namespace
}  // namespace os
