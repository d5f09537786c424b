/*
 * Checks on real files that identities compare equal for different spellings of one file and
 * unequal for different files, and that the kind of an entry is reported without following links.
 * Each test builds its entries in its own scratch folder before it queries them, and the link and
 * device cases differ by platform.
 */
#include "os/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/filesystem.h"
#include "testing/scratch_folder.h"

namespace {

TEST(file_identity, names_spelled_apart_for_one_file_are_one_identity) {
  intake_testing::scratch_folder folder("file_identity_test_");
  ASSERT_TRUE(os::write_file(folder.at("a"), "").ok());
  // Both files are empty, so only their identities, not their contents, can tell them apart.
  ASSERT_TRUE(os::write_file(folder.at("b"), "").ok());
  ASSERT_TRUE(os::create_directory(folder.at("sub")).ok());
  std::filesystem::create_hard_link(folder.at("a"), folder.at("hard"));

  const auto a = os::identity_of(folder.at("a"));
  ASSERT_TRUE(a);
  // The first spelling goes through "sub", which therefore has to exist for the path to resolve.
  for (const std::string& spelling : {os::join_path(os::join_path(folder.at("sub"), ".."), "a"),
                                      folder.path() + "//a", folder.at("hard")}) {
    EXPECT_EQ(os::identity_of(spelling), a) << spelling;
  }
  EXPECT_NE(os::identity_of(folder.at("b")), a);
  EXPECT_FALSE(os::identity_of(folder.at("missing")));
}

TEST(file_identity, entry_kinds_do_not_follow_links) {
  intake_testing::scratch_folder folder("file_identity_test_");
  ASSERT_TRUE(os::write_file(folder.at("file"), "").ok());
  EXPECT_EQ(os::entry_kind_of(folder.at("file")), os::entry_kind::regular_file);
  EXPECT_EQ(os::entry_kind_of(folder.path()), os::entry_kind::directory);
  EXPECT_EQ(os::entry_kind_of(folder.at("missing")), os::entry_kind::absent);
#ifndef _WIN32
  // The link leads to a regular file, so a query that followed it would give regular_file instead.
  std::filesystem::create_symlink(folder.at("file"), folder.at("link"));
  EXPECT_EQ(os::entry_kind_of(folder.at("link")), os::entry_kind::link);
  EXPECT_EQ(os::entry_kind_of("/dev/null"), os::entry_kind::other);
#else
  EXPECT_EQ(os::entry_kind_of("NUL"), os::entry_kind::other);
#endif
}

}  // namespace
