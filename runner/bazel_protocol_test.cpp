#include "runner/bazel_protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "os/filesystem.h"

namespace {

using environment = std::map<std::string, std::string, std::less<>>;

os::variable_lookup lookup_in(const environment& variables) {
  return [&variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

os::path_lookup paths_in(const environment& variables) {
  return [&variables](std::string_view name) -> os::path_setting {
    const auto found = variables.find(name);
    if (found == variables.end()) return {};
    return {os::path_setting_kind::path, found->second};
  };
}

/// A folder of its own for one test, removed afterwards.
class bazel_protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    const os::result<std::string> base = os::temporary_directory();
    ASSERT_TRUE(base.ok());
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

TEST_F(bazel_protocol, the_test_filter_is_one_more_positional_filter) {
  docket::run_options options;
  options.filters = {"given"};
  docket::add_bazel_test_filter(options, lookup_in({}));
  EXPECT_EQ(options.filters, std::vector<std::string>{"given"});
  docket::add_bazel_test_filter(options, lookup_in({{"TESTBRIDGE_TEST_ONLY", "stdin_body"}}));
  EXPECT_EQ(options.filters, (std::vector<std::string>{"given", "stdin_body"}));
}

TEST_F(bazel_protocol, the_shard_status_file_is_touched_and_its_contents_kept) {
  const std::string fresh = at("fresh");
  ASSERT_TRUE(docket::acknowledge_shard_protocol(paths_in({{"TEST_SHARD_STATUS_FILE", fresh}})));
  EXPECT_TRUE(os::is_regular_file(fresh));

  const std::string kept = at("kept");
  ASSERT_TRUE(os::write_file(kept, "something").ok());
  ASSERT_TRUE(docket::acknowledge_shard_protocol(paths_in({{"TEST_SHARD_STATUS_FILE", kept}})));
  EXPECT_EQ(os::read_file(kept).value(), "something");

  const docket::io_status failed = docket::acknowledge_shard_protocol(
      paths_in({{"TEST_SHARD_STATUS_FILE", os::join_path(at("missing"), "status")}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().description.rfind("TEST_SHARD_STATUS_FILE \"", 0), 0u)
      << failed.failure().description;
}

TEST_F(bazel_protocol, the_premature_exit_marker_lives_while_the_run_does) {
  const std::string marker_path = at("premature");
  const environment variables = {{"TEST_PREMATURE_EXIT_FILE", marker_path}};
  {
    const auto marker = docket::premature_exit_marker::place(paths_in(variables));
    ASSERT_TRUE(marker.ok());
    EXPECT_TRUE(os::is_regular_file(marker_path));
    marker->end_normally();
    EXPECT_FALSE(os::path_exists(marker_path));
  }
  {
    // Dropped without a normal end, as when the process ends early: the marker stays.
    const auto marker = docket::premature_exit_marker::place(paths_in(variables));
    ASSERT_TRUE(marker.ok());
  }
  EXPECT_TRUE(os::is_regular_file(marker_path));

  const auto failed = docket::premature_exit_marker::place(
      paths_in({{"TEST_PREMATURE_EXIT_FILE", os::join_path(at("missing"), "premature")}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().description.rfind("TEST_PREMATURE_EXIT_FILE \"", 0), 0u)
      << failed.failure().description;
}

}  // namespace
