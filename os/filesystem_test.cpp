/*
 * Checks the path and file calls against the real file system, with separate path tables and
 * limits for Windows and POSIX. The path tests work on strings and process state, while the
 * fixture tests build files and folders below a scratch root and look at what is left on disk
 * afterwards. Setup steps use ASSERT so that a failed one ends the test before later checks run on
 * a half-built tree. The tree removal tests cover depth, locked entries and links in turn.
 */
#include "os/filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/environment.h"
#include "os/testing/awkward_trees.h"
#include "os/testing/environment_change.h"
#include "os/thread.h"
#include "testing/scratch_folder.h"

#ifdef _WIN32
#include "os/testing/unpaired_surrogate.h"
#endif

namespace {

// Each test in a folder of its own under the system temporary directory.
class scratch_folder : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return folder.at(name); }
  intake_testing::scratch_folder folder{"fs_test_"};
  // Must stay declared after `folder`: members are initialised in declaration order, and this one
  // calls into it.
  const std::string root = folder.path();
};

struct path_case {
  const char* path;
  const char* parent;
  const char* last;
};

TEST(paths, parent_and_last_component) {
#ifdef _WIN32
  // A trailing separator does not count as an empty last component, so "C:\a\deps\" splits like
  // "C:\a\deps". A drive root keeps its separator, since "C:" alone would mean the drive's current
  // directory.
  const path_case cases[] = {
      {"C:\\a\\b.exe", "C:\\a", "b.exe"},
      {"C:\\a\\deps\\", "C:\\a", "deps"},
      {"C:\\x", "C:\\", "x"},
      {"C:/mixed/seps", "C:/mixed", "seps"},
      {"name", "", "name"},
  };
#else
  const path_case cases[] = {
      {"/a/b", "/a", "b"},
      {"/a/deps/", "/a", "deps"},
      {"/x", "/", "x"},
      {"name", "", "name"},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(os::parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(os::last_component(c.path), c.last) << c.path;
  }
  const std::string sep(1, os::path_separator);
  EXPECT_EQ(os::join_path("base", "name"), "base" + sep + "name");
  // A base that already ends in a separator gets no second one, and an empty base adds none, which
  // would turn a relative name into an absolute path.
  EXPECT_EQ(os::join_path("base" + sep, "name"), "base" + sep + "name");
  EXPECT_EQ(os::join_path("", "name"), "name");
}

#ifdef _WIN32
TEST(paths, a_temporary_folder_that_names_no_path_is_refused) {
  const auto saved = os::get_variable("TMP");
  os::testing::set_unpaired_surrogate_variable("TMP");
  const auto folder = intake_testing::temporary_folder();
  // Put back before the expectation, so a failing check cannot leave the broken value to later
  // tests.
  intake_testing::set_variable("TMP", saved);
  EXPECT_FALSE(folder.ok()) << *folder;
}
#endif

TEST(paths, absolute_paths) {
#ifdef _WIN32
  EXPECT_TRUE(os::is_absolute_path("C:\\x"));
  EXPECT_TRUE(os::is_absolute_path("\\\\server\\share"));
  // Relative to the current directory of drive C: the character after the colon has to be a
  // separator for the path to be absolute.
  EXPECT_FALSE(os::is_absolute_path("C:x"));
  EXPECT_FALSE(os::is_absolute_path("x\\y"));
#else
  EXPECT_TRUE(os::is_absolute_path("/tmp"));
  EXPECT_FALSE(os::is_absolute_path("tmp/x"));
#endif
  auto current = os::current_directory();
  ASSERT_TRUE(current.ok());
  EXPECT_TRUE(os::is_absolute_path(*current));
  auto self = os::executable_path();
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(os::is_regular_file(*self));
}

TEST_F(scratch_folder, files_are_written_whole_and_read_back) {
  // The length is given because the text holds a NUL: 6 + 1 + 5 + 2 = 14 bytes, where a plain
  // literal would stop after 6. The line ending would expose any text translation.
  const std::string bytes("binary\0bytes\r\n", 14);
  ASSERT_TRUE(os::write_file(at("f.bin"), bytes).ok());
  EXPECT_EQ(os::read_file(at("f.bin")).value(), bytes);
  ASSERT_TRUE(os::write_file(at("f.bin"), "short").ok());  // truncates
  EXPECT_EQ(os::read_file(at("f.bin")).value(), "short");
  EXPECT_TRUE(os::is_regular_file(at("f.bin")));
  EXPECT_FALSE(os::is_regular_file(root));
  EXPECT_TRUE(os::path_exists(root));

  ASSERT_TRUE(os::rename_path(at("f.bin"), at("g.bin")).ok());
  EXPECT_FALSE(os::path_exists(at("f.bin")));
  ASSERT_TRUE(os::remove_file(at("g.bin")).ok());
  EXPECT_FALSE(os::path_exists(at("g.bin")));
}

TEST_F(scratch_folder, failures_carry_their_kind_and_path) {
  auto missing = os::read_file(at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, os::error_kind::not_found);
  EXPECT_EQ(missing.failure().path, at("missing"));

  auto again = os::create_directory(root);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().kind, os::error_kind::already_exists);
  EXPECT_EQ(again.failure().path, root);

  // "a" does not exist, and create_directory makes one level only, so the missing parent surfaces
  // as not_found.
  auto no_parent = os::create_directory(at("a" + std::string(1, os::path_separator) + "b"));
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.failure().kind, os::error_kind::not_found);
}

TEST_F(scratch_folder, nested_directories_are_created_listed_and_removed) {
  const std::string sep(1, os::path_separator);
  ASSERT_TRUE(os::create_directories(at("x" + sep + "y" + sep + "z")).ok());
  ASSERT_TRUE(os::create_directories(at("x" + sep + "y")).ok());  // existing: no error
  ASSERT_TRUE(os::write_file(at("x" + sep + "y" + sep + "file"), "content").ok());
  ASSERT_TRUE(os::write_file(at("top"), "").ok());
  auto names = os::list_directory(root);
  ASSERT_TRUE(names.ok());
  // The listing comes in no set order, so it is sorted before comparing. Only direct children are
  // expected: "y", "z" and "file" lie deeper.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"top", "x"}));

  ASSERT_TRUE(os::remove_tree(root).ok());
  EXPECT_FALSE(os::path_exists(root));
}

TEST_F(scratch_folder, a_deep_tree_is_removed_on_a_small_stack) {
#ifdef _WIN32
  const std::size_t levels = 200;  // wine keeps paths within the host's 4096 bytes
#else
  // Even one-letter names would make a path of 30000 bytes, far over Linux's 4096-byte limit, so
  // removal has to work relative to open directories.
  const std::size_t levels = 15000;
#endif
  const std::string tree = at("deep");
  ASSERT_TRUE(os::create_directory(tree).ok());
  ASSERT_TRUE(intake_testing::create_directory_chain(tree, "level", levels).ok());
  // Starts as a failure, so the test cannot pass unless the thread stores a result. It is read
  // only after join().
  os::status removed = os::error{};
  auto remover =
      os::native_thread::start("remover", 128 * 1024, [&] { removed = os::remove_tree(tree); });
  ASSERT_TRUE(remover.ok());
  remover->join();
  EXPECT_TRUE(removed.ok()) << os::debug_form(removed.failure());
  EXPECT_FALSE(os::path_exists(tree));
}

TEST_F(scratch_folder, locked_folders_and_read_only_files_inside_a_tree_are_removed) {
  const std::string sep(1, os::path_separator);
  const std::string tree = at("tree");
  ASSERT_TRUE(os::create_directories(at("tree" + sep + "locked" + sep + "inner")).ok());
  const std::string file = at("tree" + sep + "locked" + sep + "inner" + sep + "file");
  ASSERT_TRUE(os::write_file(file, "kept").ok());
  // Locked from the inside out, as a locked outer folder could keep the later calls from reaching
  // what it holds.
  ASSERT_TRUE(intake_testing::lock_path(file).ok());
  ASSERT_TRUE(intake_testing::lock_path(at("tree" + sep + "locked" + sep + "inner")).ok());
  ASSERT_TRUE(intake_testing::lock_path(at("tree" + sep + "locked")).ok());
  std::vector<os::error> left;
  auto removed = os::remove_tree(tree, &left);
  EXPECT_TRUE(removed.ok()) << os::debug_form(removed.failure());
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(os::path_exists(tree));
}

TEST_F(scratch_folder, removing_a_tree_never_follows_a_link_out_of_it) {
  const std::string outside = at("outside");
  const std::string tree = at("tree");
  ASSERT_TRUE(os::create_directory(outside).ok());
  ASSERT_TRUE(os::write_file(os::join_path(outside, "precious"), "keep me").ok());
  ASSERT_TRUE(os::create_directory(tree).ok());
  auto linked = intake_testing::create_directory_link(outside, os::join_path(tree, "link"));
  if (!linked.ok()) {
    GTEST_SKIP() << "this system cannot make directory links: " << os::debug_form(linked.failure());
  }
  // Shows that the link really leads outside before removal; with a dangling link the last check
  // would prove nothing.
  ASSERT_TRUE(os::path_exists(os::join_path(os::join_path(tree, "link"), "precious")));

  ASSERT_TRUE(os::remove_tree(tree).ok());
  EXPECT_FALSE(os::path_exists(tree));
  EXPECT_EQ(os::read_file(os::join_path(outside, "precious")).value(), "keep me");
}

}  // namespace
