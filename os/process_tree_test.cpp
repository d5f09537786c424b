#include "os/process_tree.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "testing/read_to_end.h"
#include "testing/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

/// A started child that is ended with what it started, and reaped, however the test returns.
struct ended_at_exit {
  os::child_process& child;
  ~ended_at_exit() {
    child.end_with_what_it_started();
    (void)child.wait();
  }
};

TEST(process_tree, lists_the_root_first_with_its_command_and_threads) {
  // The probe echoes its input, so it stays until its input closes.
  auto started = os::child_process::start({PROBE_PATH, {"echo"}, {}});
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  ended_at_exit guard{*started};

  const os::process_tree tree = os::snapshot_process_tree(started->id());
  ASSERT_FALSE(tree.processes.empty());
  const os::process_state& root = tree.processes.front();
  EXPECT_EQ(root.id, started->id());
  ASSERT_FALSE(root.command.empty());
  EXPECT_NE(root.command.front().find("os_probe"), std::string::npos) << root.command.front();
  EXPECT_FALSE(root.state.empty());
  EXPECT_FALSE(root.threads.empty());
}

TEST(process_tree, walks_breadth_first_once_each_then_the_group_s_orphans) {
  // Identifiers as the system shows them: 10 leads group 10; 11 and 12 are its children, 13
  // is 11's; 14 is an orphan of a double fork, still in group 10; 20 and 21 are strangers.
  // 21 names 13 as its parent and 13 names 21: an identifier reused after its process had
  // gone closes a loop, which the walk follows once.
  struct walk_case {
    const char* what;
    std::vector<os::walked_process> all;
    std::size_t root;
    std::vector<std::size_t> order;
  };
  const walk_case cases[] = {
      {"children before grandchildren, then the group's orphan",
       {{13, 11, 10}, {10, 1, 10}, {20, 1, 20}, {12, 10, 10}, {11, 10, 10}, {14, 1, 10}},
       1,
       {1, 3, 4, 0, 5}},
      {"a root that leads no group has no orphans",
       {{10, 1, 9}, {11, 10, 9}, {14, 1, 9}},
       0,
       {0, 1}},
      {"no groups at all (group 0)", {{10, 1, 0}, {11, 10, 0}, {14, 1, 0}}, 0, {0, 1}},
      {"a loop through a reused identifier is walked once",
       {{10, 1, 10}, {13, 21, 10}, {21, 13, 10}, {11, 10, 10}},
       0,
       {0, 3, 1, 2}},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(os::tree_walk_order(c.all, c.root), c.order) << c.what;
  }
}

TEST(process_tree, a_process_that_has_gone_has_no_tree) {
  auto started = os::child_process::start({PROBE_PATH, {"exit", "0"}, {}});
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  const std::uint64_t id = started->id();
  ASSERT_TRUE(started->wait().ok());
  EXPECT_TRUE(os::snapshot_process_tree(id).processes.empty());
}

TEST(process_tree, a_debugger_that_cannot_be_started_says_why) {
  const os::debugger_output said = os::backtrace_with_debugger(
      os::join_path(intake_testing::scratch_folder("tree").path(), "no-such-gdb"), 1,
      std::chrono::steady_clock::now() + 60s, 1024);
  EXPECT_FALSE(said.start_failure.empty());
  EXPECT_FALSE(said.status.has_value());
}

#ifndef _WIN32

TEST(process_tree, holds_what_the_root_started_below_it_and_the_group_s_orphans) {
  // The shell starts a probe that stays, and a double fork whose probe is left in the group
  // with no parent in the tree; "started" says both forks are made.
  const std::string script =
      "\"$0\" flood_and_stay 0 & (\"$0\" flood_and_stay 0 &) ; "
      "echo started; wait";
  auto started = os::child_process::start({"/bin/sh", {"-c", script, PROBE_PATH}, {}});
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  ended_at_exit guard{*started};
  char line[8];
  ASSERT_TRUE(started->standard_output().read(line, sizeof line).ok());

  const os::process_tree tree = os::snapshot_process_tree(started->id());
  ASSERT_EQ(tree.processes.size(), 3u);
  EXPECT_EQ(tree.processes[0].id, started->id());
  EXPECT_EQ(tree.processes[1].parent_id, started->id());
  EXPECT_NE(tree.processes[2].parent_id, started->id());

  const os::process_tree cut = os::snapshot_process_tree(started->id(), 1);
  EXPECT_EQ(cut.processes.size(), 1u);
  EXPECT_EQ(cut.more, 2u);
}

TEST(process_tree, a_debugger_that_ignores_sigterm_is_killed_at_the_bound) {
  // A gdb attached to a process in an uninterruptible sleep ignores SIGTERM; this one ignores
  // it and never ends, so only the bound's kill ends the call.
  intake_testing::scratch_folder scratch("tree");
  const std::string gdb = scratch.at("gdb");
  ASSERT_TRUE(os::write_file(gdb, "#!/bin/sh\ntrap '' TERM\nexec sleep 600\n").ok());
  ASSERT_EQ(chmod(gdb.c_str(), 0755), 0);

  const os::debugger_output said =
      os::backtrace_with_debugger(gdb, 1, std::chrono::steady_clock::now() + 1s, 1024);
  EXPECT_TRUE(said.start_failure.empty()) << said.start_failure;
  EXPECT_TRUE(said.ended_by_bound);
  ASSERT_TRUE(said.status.has_value());
  EXPECT_EQ(said.status->signal, 9);
}

#endif

}  // namespace
