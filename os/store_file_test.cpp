/*
 * Runs the store's file calls against the real file system, each test in a scratch folder of its
 * own. The tests look at the returned status and, where files are published, also at what is left
 * on disk, because a refused call must leave both names as they were. Two tests add a second
 * thread: on POSIX a reader races many replaces, on Windows a holder keeps the destination open
 * for a while. Links and FIFOs are tried on POSIX only.
 */
#include "os/store_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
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

// A failed read comes back as the error's kind in angle brackets, so a missing file shows up as a
// plain mismatch in a comparison and the helper can also be used off the main thread.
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

  // The same source is used again, which works only because the refused publish left it in place.
  ASSERT_TRUE(publish_replacing(folder.at("newer"), folder.at("name")).ok());
  EXPECT_EQ(contents(folder.at("name")), "newer");
  EXPECT_FALSE(path_exists(folder.at("newer")));
  EXPECT_TRUE(flush_folder(folder.path()).ok());
}

#ifndef _WIN32
TEST(store_file, a_reader_sees_the_old_file_or_the_new_one_never_a_replace_half_done) {
  // A replace that removed the old file before it put the new one in place, or wrote the new
  // one in place, would show a reader a missing file or a part of one: over many replaces, a
  // reader that never stops reading sees it.
  scratch_folder folder;
  const std::string name = folder.at("name");
  // The versions differ in letter and in length, so a truncated file or a mix of the two equals
  // neither.
  const std::array<std::string, 2> versions = {std::string(64 * 1024, 'a'),
                                               std::string(96 * 1024, 'b')};
  // The name has to exist before the reader starts, or its first read could report a missing file
  // that no replace caused.
  ASSERT_TRUE(write_new_private_file(name, versions[0]).ok());
  std::atomic<bool> replacing{true};
  std::atomic<int> reads{0};
  // Written by the reader thread alone and looked at here only after the join, so it needs no
  // lock.
  std::string seen_wrong;
  std::thread reader([&] {
    while (replacing.load() && seen_wrong.empty()) {
      const std::string read = contents(name);
      if (read != versions[0] && read != versions[1]) {
        // Short text is kept whole, which lets an error kind from contents() show in the report;
        // anything of 40 bytes or more is given by its size.
        seen_wrong = read.size() < 40 ? read : std::to_string(read.size()) + " bytes";
      }
      ++reads;
    }
  });
  constexpr int replaces = 2000;
  // A failure is kept until the reader has been joined. An ASSERT inside the loop would return
  // from the test with the thread still joinable, and destroying such a thread terminates the
  // process.
  std::optional<error> failed;
  for (int round = 0; round < replaces && !failed; ++round) {
    const std::string staged = folder.at("staged" + std::to_string(round));
    // Even rounds write the first version and odd rounds the second; the last round is 1999, so
    // the second is what must remain at the end.
    status done = write_new_private_file(staged, versions[static_cast<std::size_t>(round % 2)]);
    if (done) done = publish_replacing(staged, name);
    if (!done) failed = done.failure();
  }
  replacing = false;
  reader.join();
  ASSERT_FALSE(failed) << debug_form(*failed);
  EXPECT_EQ(seen_wrong, "") << "after " << reads.load() << " reads";
  EXPECT_EQ(contents(name), versions[1]);
}
#else
TEST(store_file, a_replace_waits_out_a_destination_held_open_for_a_moment) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("new"), "new").ok());
  auto holder = file_writer::create(folder.at("name"));  // no sharing of deletes on Windows
  ASSERT_TRUE(holder.ok());
  // Let go of well within the two seconds a replace waits, even on a loaded machine.
  std::thread release([&] {
    // move_file pauses 5, 10, 20, 40 and 80 ms between its tries, so if the first five are
    // refused, the sixth comes after 155 ms at the earliest, when the holder is due to have let
    // go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)holder->close();
  });
  const auto replaced = publish_replacing(folder.at("new"), folder.at("name"));
  // Joined before the result is asserted, since a failing ASSERT leaves the test at once.
  release.join();
  ASSERT_TRUE(replaced.ok()) << debug_form(replaced.failure());
  EXPECT_EQ(contents(folder.at("name")), "new");
}
#endif

TEST(store_file, private_folders_are_made_with_their_parents) {
  scratch_folder folder;
  const std::string deep = join_path(folder.at("a"), "b");
  ASSERT_TRUE(create_private_folders(deep).ok());
  ASSERT_TRUE(create_private_folders(deep).ok());  // existing: nothing to do
  if (const auto bits = permission_bits(deep)) {
    EXPECT_EQ(*bits, 0700u);
  }
  ASSERT_TRUE(write_file(folder.at("file"), "x").ok());
  // The parent here is a regular file, so the call fails on reaching it and never gets to make the
  // last folder.
  const auto blocked = create_private_folders(join_path(folder.at("file"), "c"));
  EXPECT_FALSE(blocked.ok());
}

TEST(store_file, the_last_write_time_is_now_for_a_new_file) {
  scratch_folder folder;
  ASSERT_TRUE(write_new_private_file(folder.at("a"), "x").ok());
  auto written = last_write_time(folder.at("a"));
  ASSERT_TRUE(written.ok());
  const auto skew = std::chrono::system_clock::now() - *written;
  // The difference may have either sign, as file times and the system clock need not agree
  // exactly; a wrong epoch or unit in the conversion would miss by far more than a minute.
  EXPECT_LT(std::chrono::abs(skew), std::chrono::minutes(1));
  EXPECT_FALSE(last_write_time(folder.at("missing")).ok());
}

TEST(store_file, only_a_regular_file_is_read_and_only_up_to_the_limit) {
  scratch_folder folder;
  ASSERT_TRUE(write_file(folder.at("alarm"), "0123456789").ok());
  auto read = read_regular_file_prefix(folder.at("alarm"), 4);
  // The streamed part is evaluated only when the assertion fails, so failure() is not called on a
  // result that holds a value.
  ASSERT_TRUE(read.ok()) << debug_form(read.failure());
  EXPECT_EQ(*read, "0123");
  EXPECT_EQ(read_regular_file_prefix(folder.at("alarm"), 100).value(), "0123456789");

  ASSERT_TRUE(create_directory(folder.at("folder")).ok());
  // POSIX opens the folder and then refuses it by its type, while Windows already fails at the
  // open; the path is in the error either way.
  const auto of_folder = read_regular_file_prefix(folder.at("folder"), 100);
  ASSERT_FALSE(of_folder.ok());
  EXPECT_EQ(of_folder.failure().path, folder.at("folder"));
  const auto missing = read_regular_file_prefix(folder.at("missing"), 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, error_kind::not_found);
}

#ifndef _WIN32
TEST(store_file, a_fifo_or_a_link_is_refused_without_blocking_or_following) {
  scratch_folder folder;
  ASSERT_TRUE(write_file(folder.at("alarm"), "text").ok());
  // Nobody ever writes into the FIFO: an open or a read that waited for a writer would hang.
  ASSERT_EQ(mkfifo(folder.at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(folder.at("alarm").c_str(), folder.at("link").c_str()), 0);
  // The two are refused at different steps: O_NOFOLLOW makes the open of the link fail, while the
  // FIFO opens thanks to O_NONBLOCK and is turned away by the file type check. That is why the
  // kind and message are compared for the FIFO alone.
  for (const char* name : {"fifo", "link"}) {
    const auto read = read_regular_file_prefix(folder.at(name), 100);
    ASSERT_FALSE(read.ok()) << name << " gave " << *read;
    EXPECT_EQ(read.failure().path, folder.at(name));
  }
  const auto fifo = read_regular_file_prefix(folder.at("fifo"), 100);
  EXPECT_EQ(fifo.failure().kind, error_kind::invalid_input);
  EXPECT_EQ(fifo.failure().message, "not a regular file");
}
#endif

TEST(store_file, a_missing_folder_can_be_made_unless_something_stands_in_its_way) {
  scratch_folder folder;
  EXPECT_TRUE(check_folder_can_be_made(join_path(folder.at("new"), "alarms")).ok());
  EXPECT_TRUE(check_folder_can_be_made(folder.path()).ok());
  ASSERT_TRUE(write_file(folder.at("file"), "x").ok());
  const auto under_file = check_folder_can_be_made(join_path(folder.at("file"), "alarms"));
  ASSERT_FALSE(under_file.ok());
  // The error names the entry that blocks the way, not the path that was asked about.
  EXPECT_EQ(under_file.failure().path, folder.at("file"));
  EXPECT_FALSE(create_private_folders(join_path(folder.at("file"), "alarms")).ok());
#ifndef _WIN32
  ASSERT_EQ(symlink(folder.at("nowhere").c_str(), folder.at("dangling").c_str()), 0);
  ASSERT_EQ(symlink(folder.at("loop").c_str(), folder.at("loop").c_str()), 0);
  ASSERT_EQ(symlink(folder.path().c_str(), folder.at("good").c_str()), 0);
  // A link that leads to a folder counts as one, because the check follows links with stat.
  EXPECT_TRUE(check_folder_can_be_made(join_path(folder.at("good"), "alarms")).ok());
  for (const char* name : {"dangling", "loop"}) {
    const std::string store = join_path(folder.at(name), "alarms");
    const auto checked = check_folder_can_be_made(store);
    ASSERT_FALSE(checked.ok()) << name;
    // The loop already fails the first stat with a code other than "missing", so the full path is
    // reported. For the dangling link the check first climbs one level and then finds the link
    // itself with lstat. Building a std::string makes this compare text instead of pointers.
    EXPECT_EQ(checked.failure().path, name == std::string("loop") ? store : folder.at(name));
    // What the check refuses, making the folder fails on too.
    EXPECT_FALSE(create_private_folders(store).ok()) << name;
  }
#endif
}

}  // namespace
}  // namespace os
