/*
 * Runs the shard-status and premature-exit functions against real files, checking both what is
 * left on disk and how the error text begins. The fixture gives each test an empty folder named
 * after that test, and removes it afterwards. A path below a folder that was not created serves as
 * the file that cannot be written.
 */
#include "runner/bazel_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "os/filesystem.h"
#include "testing/scratch_folder.h"

namespace {

/// A folder of its own for one test, removed afterwards.
class bazel_protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    const os::result<std::string> base = intake_testing::temporary_folder();
    ASSERT_TRUE(base.ok());
    // The tree is removed before it is created: a run that was killed skips TearDown, and its
    // leftover files would change what the test sees.
    folder_ =
        os::join_path(*base, std::string("bazel_protocol_test_") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    (void)os::remove_tree(folder_);
    ASSERT_TRUE(os::create_directory(folder_).ok());
  }
  void TearDown() override { (void)os::remove_tree(folder_); }
  std::string at(std::string_view name) const { return os::join_path(folder_, name); }

 private:
  std::string folder_;
};

TEST_F(bazel_protocol, the_shard_status_file_is_touched_and_its_contents_kept) {
  const std::string fresh = at("fresh");
  ASSERT_TRUE(docket::acknowledge_shard_protocol(fresh));
  EXPECT_TRUE(os::is_regular_file(fresh));

  // Existing text makes a rewrite visible, since the function creates its file with empty
  // contents.
  const std::string kept = at("kept");
  ASSERT_TRUE(os::write_file(kept, "something").ok());
  ASSERT_TRUE(docket::acknowledge_shard_protocol(kept));
  EXPECT_EQ(os::read_file(kept).value(), "something");

  const docket::io_status failed =
      docket::acknowledge_shard_protocol(os::join_path(at("missing"), "status"));
  ASSERT_FALSE(failed);
  // A search limited to position 0 matches only a prefix: the variable, a space and the opening
  // quote.
  EXPECT_EQ(failed.failure().description.rfind("TEST_SHARD_STATUS_FILE \"", 0), 0u)
      << failed.failure().description;
}

TEST_F(bazel_protocol, the_premature_exit_marker_is_placed_and_removed) {
  const std::string marker_path = at("premature");
  const auto marker = docket::place_premature_exit_marker(marker_path);
  ASSERT_TRUE(marker.ok());
  ASSERT_EQ(*marker, marker_path);
  EXPECT_TRUE(os::is_regular_file(marker_path));
  // The first star opens the result, the second the optional path in it.
  docket::remove_placed_marker(**marker);
  EXPECT_FALSE(os::path_exists(marker_path));

  const auto failed =
      docket::place_premature_exit_marker(os::join_path(at("missing"), "premature"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().description.rfind("TEST_PREMATURE_EXIT_FILE \"", 0), 0u)
      << failed.failure().description;
#ifndef _WIN32
  // A device named as the marker is written to and never taken away.
  const auto device = docket::place_premature_exit_marker(std::string("/dev/null"));
  ASSERT_TRUE(device.ok());
  EXPECT_FALSE(device->has_value());
#endif
}

}  // namespace
