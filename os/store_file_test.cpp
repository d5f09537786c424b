#include "os/store_file.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "os/file_writer.h"
#include "os/filesystem.h"
#include "testing/scratch_folder.h"

namespace os {
namespace {

/// Each test's folder, removed with its contents at the end.
struct scratch_folder : intake_testing::scratch_folder {
  scratch_folder() : intake_testing::scratch_folder("store_file_test_") {}
};

std::string contents(const std::string& path) {
  auto text = read_file(path);
  return text ? *text : "<" + std::string(kind_name(text.failure().kind)) + ">";
}

TEST(store_file, a_new_file_is_never_written_over) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("a"), "first").ok());
  const auto again = write_new_private_file(folder.at("a"), "second");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().kind, error_kind::already_exists);
  EXPECT_EQ(contents(folder.at("a")), "first");
  if (const auto bits = permission_bits(folder.at("a"))) {
    EXPECT_EQ(*bits, 0600u);
  }
}

TEST(store_file, publishing_without_replacing_keeps_what_is_there) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("new"), "new").ok());
  ASSERT_TRUE(publish_without_replacing(folder.at("new"), folder.at("name")).ok());
  EXPECT_EQ(contents(folder.at("name")), "new");
  EXPECT_FALSE(path_exists(folder.at("new")));

  ASSERT_TRUE(write_new_private_file(folder.at("newer"), "newer").ok());
  const auto refused = publish_without_replacing(folder.at("newer"), folder.at("name"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().kind, error_kind::already_exists);
  EXPECT_EQ(contents(folder.at("name")), "new");
  EXPECT_EQ(contents(folder.at("newer")), "newer");

  ASSERT_TRUE(publish_replacing(folder.at("newer"), folder.at("name")).ok());
  EXPECT_EQ(contents(folder.at("name")), "newer");
  EXPECT_FALSE(path_exists(folder.at("newer")));
  EXPECT_TRUE(flush_folder(folder.path()).ok());
}

TEST(store_file, a_replace_waits_out_a_destination_held_open_for_a_moment) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("new"), "new").ok());
  auto holder = file_writer::create(folder.at("name"));  // no sharing of deletes on Windows
  ASSERT_TRUE(holder.ok());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)holder->close();
  });
  const auto replaced = publish_replacing(folder.at("new"), folder.at("name"));
  release.join();
  ASSERT_TRUE(replaced.ok()) << debug_form(replaced.failure());
  EXPECT_EQ(contents(folder.at("name")), "new");
}

TEST(store_file, private_folders_are_made_with_their_parents) {
  scratch_folder folder;
  const std::string deep = join_path(folder.at("a"), "b");
  ASSERT_TRUE(create_private_folders(deep).ok());
  ASSERT_TRUE(create_private_folders(deep).ok());  // existing: nothing to do
  if (const auto bits = permission_bits(deep)) {
    EXPECT_EQ(*bits, 0700u);
  }
  ASSERT_TRUE(write_file(folder.at("file"), "x").ok());
  const auto blocked = create_private_folders(join_path(folder.at("file"), "c"));
  EXPECT_FALSE(blocked.ok());
}

TEST(store_file, the_last_write_time_is_now_for_a_new_file) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("a"), "x").ok());
  auto written = last_write_time(folder.at("a"));
  ASSERT_TRUE(written.ok());
  const auto skew = std::chrono::system_clock::now() - *written;
  EXPECT_LT(std::chrono::abs(skew), std::chrono::minutes(1));
  EXPECT_FALSE(last_write_time(folder.at("missing")).ok());
}

}  // namespace
}  // namespace os
