// On Linux a child's keeper owns everything the child starts: what is still running when the
// child ends is listed, however it got away (a background job, setsid, a double fork), and is
// ended before the wait returns. And the child inherits no descriptor but its three streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "os/children.h"
#include "os/filesystem.h"
#include "os/process.h"
#include "testing/read_to_end.h"

namespace {

#if defined(__linux__)

/// A folder of the test's own with a FIFO in it, through which a script's leftover says that it
/// has closed its outputs, so that what the keeper sees does not depend on timing.
class leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/leftovers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    fifo = folder + "/ready";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  void TearDown() override { (void)os::remove_tree(folder); }

  std::string folder;
  std::string fifo;
};

// A leftover that closes its streams, tells the script so through the FIFO, and stays.
std::string detached(const char* seconds) {
  return std::string("setsid sh -c 'exec </dev/null >/dev/null 2>&1; echo >\"$0\"; exec sleep ") +
         seconds + "' \"$FIFO\"";
}

TEST_F(leftovers, each_way_out_of_the_child_is_listed_with_whether_it_held_an_output) {
  const struct {
    const char* what;
    std::string script;
    const char* command;  ///< a part of its command line, before or after its last exec
    bool holds_output;
  } cases[] = {
      {"a background job", "sleep 600 & exit 0", "sleep 600", true},
      {"setsid, outputs closed", detached("601") + " & read ready <\"$FIFO\"; exit 0", "sleep 601",
       false},
      {"a double fork", "( " + detached("602") + " & ); read ready <\"$FIFO\"; exit 0", "sleep 602",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = os::child_process::start({"/bin/sh", {"-c", c.script}, {{"FIFO", fifo}}});
    ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
    child->standard_input().close();
    auto ended = child->wait();
    ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
    EXPECT_TRUE(ended->success());
    ASSERT_EQ(child->leftovers().size(), 1u);
    const os::leftover_process& left = child->leftovers().front();
    EXPECT_NE(left.command.find(c.command), std::string::npos) << left.command;
    EXPECT_EQ(left.holds_output, std::optional<bool>(c.holds_output));
    EXPECT_FALSE(os::process_is_running(left.id)) << "the wait did not end " << left.id;
  }
}

TEST_F(leftovers, what_the_child_waited_for_itself_is_no_leftover) {
  auto child =
      os::child_process::start({"/bin/sh", {"-c", "sleep 0 & wait; ( sleep 0 ); exit 3"}, {}});
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  child->standard_input().close();
  auto ended = child->wait();
  ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
  EXPECT_EQ(ended->code, 3u);
  EXPECT_TRUE(child->leftovers().empty());
}

TEST_F(leftovers, a_child_ended_early_takes_what_it_started_with_it) {
  // The script names its leftover once the leftover has said it is ready, and stays.
  auto child = os::child_process::start(
      {"/bin/sh",
       {"-c", detached("603") + " & read ready <\"$FIFO\"; echo $!; sleep 604"},
       {{"FIFO", fifo}}});
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  child->standard_input().close();
  std::string named;
  char next = 0;
  while (child->standard_output().read(&next, 1).ok() && next != '\n') named += next;
  child->end_with_what_it_started();
  auto ended = child->wait();
  ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
  EXPECT_EQ(ended->signal, 9);
  // Ended by its owner: nothing is reported as left, and nothing of it runs.
  EXPECT_TRUE(child->leftovers().empty());
  ASSERT_FALSE(named.empty());
  EXPECT_FALSE(os::process_is_running(std::stoull(named))) << named << " " << [&] {
    std::string stat;
    auto text = os::read_file("/proc/" + named + "/stat");
    return text ? *text : std::string("?");
  }();
}

TEST(child_descriptors, the_child_inherits_no_descriptor_but_its_three_streams) {
  // Left open across exec, as a caller of the suite might leave them.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  const int high = fcntl(stray, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  const std::string script = "for fd in 0 1 2 " + std::to_string(stray) + " " +
                             std::to_string(high) +
                             "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; exit 0";
  auto child = os::child_process::start({"/bin/sh", {"-c", script}, {}});
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  child->standard_input().close();
  const std::string open_in_child = intake_testing::read_to_end(child->standard_output());
  ASSERT_TRUE(child->wait().ok());
  ::close(stray);
  ::close(high);
  EXPECT_EQ(open_in_child, "0 1 2 ");
}

#endif

}  // namespace
