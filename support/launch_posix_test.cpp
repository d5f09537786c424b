// What a launch's tool leaves running fails its case, naming each process and the tool's own
// status, whatever way it got away; and nothing a launch started outlives a suite that is
// killed outright.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/children.h"
#include "os/filesystem.h"
#include "os/process_launch_posix.h"
#include "runner/abort.h"
#include "support/launch.h"
#include "testing/guarded_child.h"
#include "testing/scratch_folder.h"

namespace {

/// A launch of `script` under /bin/sh as the tool "vell", with `folder` in $DIR.
intake::launch_description shell_tool(const std::string& script, const std::string& folder) {
  intake::launch_description launch;
  launch.program = "/bin/sh";
  launch.add_arguments({"-c", script});
  launch.tool_name = "vell";
  launch.set_environment("DIR", folder);
  return launch;
}

/// The text the launch aborted its case with; empty when it did not abort.
std::string abort_text_of(const intake::launch_description& launch) {
  try {
    auto outcome = intake::run_to_completion(launch);
    EXPECT_TRUE(outcome.ok()) << os::debug_form(outcome.failure());
  } catch (const docket::abort_signal& signal) {
    return signal.text();
  }
  return "";
}

// A leftover that closes its streams and says so through the FIFO $DIR/ready, then stays.
std::string detached(const char* seconds) {
  return std::string(
             "setsid sh -c 'exec </dev/null >/dev/null 2>&1; echo >\"$0/ready\"; exec sleep ") +
         seconds + "' \"$DIR\"";
}

TEST(launch_leftovers, each_way_out_fails_the_case_naming_the_leftover_and_the_tools_status) {
  const intake_testing::scratch_folder folder("launch_leftovers_");
  ASSERT_EQ(mkfifo(folder.at("ready").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string script;
    const char* named;  ///< how the leftover is named
  } cases[] = {
      {"a background job that keeps the output", "sleep 607 & echo said; exit 0",
       "(it held an output)"},
      {"setsid with its outputs closed",
       detached("608") + " & read ready <\"$DIR/ready\"; echo said; exit 0", "(it held no output)"},
      {"a double fork", "( " + detached("609") + " & ); read ready <\"$DIR/ready\"; echo said",
       "(it held no output)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = abort_text_of(shell_tool(c.script, folder.path()));
    EXPECT_EQ(text.rfind("vell exited with status 0 but left 1 process running: pid ", 0), 0u)
        << text;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find("; the suite ended them; stderr="), std::string::npos) << text;
  }
}

TEST(launch_leftovers, a_tool_that_ends_by_a_signal_is_named_so_beside_its_leftover) {
  const intake_testing::scratch_folder folder("launch_leftovers_");
  const std::string text = abort_text_of(shell_tool("sleep 610 & kill -9 $$", folder.path()));
  EXPECT_EQ(text.rfind("vell was ended by signal 9, SIGKILL but left 1 process running: pid ", 0),
            0u)
      << text;
}

TEST(launch_leftovers, a_launch_ended_at_its_limit_ends_though_another_session_holds_its_output) {
  const intake_testing::scratch_folder folder("launch_leftovers_");
  ASSERT_EQ(mkfifo(folder.at("ready").c_str(), 0600), 0);
  // The leftover keeps the output, in a session of its own, and the tool then hangs.
  intake::launch_limits limits;
  limits.per_launch = std::chrono::seconds(1);
  std::string text;
  try {
    (void)intake::run_to_completion(
        shell_tool("setsid sh -c 'echo >\"$0/ready\"; exec sleep 615' \"$DIR\" & "
                   "read ready <\"$DIR/ready\"; exec sleep 616",
                   folder.path()),
        os::system_pages, limits);
  } catch (const docket::abort_signal& signal) {
    text = signal.text();
  }
  EXPECT_EQ(
      text.rfind("vell did not end within 1 s; the suite ended it, with everything it started", 0),
      0u)
      << text;
}

/// The pids named by the files in `folder` whose names start with `prefix` ("tool.123").
std::vector<std::uint64_t> pids_named(const std::string& folder, const std::string& prefix) {
  std::vector<std::uint64_t> pids;
  auto names = os::list_directory(folder);
  if (!names) return pids;
  for (const std::string& name : *names) {
    if (name.rfind(prefix, 0) == 0) pids.push_back(std::stoull(name.substr(prefix.size())));
  }
  return pids;
}

TEST(launch_leftovers, nothing_a_launch_started_outlives_a_suite_killed_outright) {
  const intake_testing::scratch_folder folder("launch_killed_");
  // Each tool starts a setsid child, records both, and hangs.
  const std::string tool = folder.at("vell");
  ASSERT_TRUE(os::write_file(tool,
                             "#!/bin/sh\n"
                             "setsid sh -c 'echo >\"$0/away.$$\"; exec sleep 611' \"$DIR\" "
                             "</dev/null >/dev/null 2>&1 &\n"
                             "echo >\"$DIR/tool.$$\"\n"
                             "exec sleep 612\n")
                  .ok());
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  // The suite is started without a keeper of the test's, which would end what the suite left.
  const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(quiet, 0);
  auto suite = os::spawn_child({INTAKE_SUITE_PATH,
                                {"--test-threads", "1", "stdin_body_accepted"},
                                {{"INTAKE_TOOL_vell", tool}, {"DIR", folder.path()}}},
                               {quiet, quiet, quiet});
  ::close(quiet);
  ASSERT_TRUE(suite.ok()) << os::debug_form(suite.failure());
  const bool started = intake_testing::wait_for_entries(folder.path(), 3);
  ::kill(*suite, SIGKILL);
  int raw = 0;
  ASSERT_EQ(waitpid(*suite, &raw, 0), *suite);
  ASSERT_TRUE(started) << "the tool never started";
  std::vector<std::uint64_t> launched = pids_named(folder.path(), "tool.");
  const std::vector<std::uint64_t> away = pids_named(folder.path(), "away.");
  launched.insert(launched.end(), away.begin(), away.end());
  ASSERT_EQ(launched.size(), 2u);
  const bool all_ended = intake_testing::wait_until(
      [&] { return std::none_of(launched.begin(), launched.end(), os::process_is_running); });
  // Whatever the verdict, nothing of the test's is left running.
  for (const std::uint64_t pid : launched) {
    if (os::process_is_running(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  EXPECT_TRUE(all_ended) << "a process of the killed suite's launch outlived it";
}

TEST(launch_descriptors, a_descriptor_the_suites_caller_left_open_does_not_reach_the_tool) {
  const intake_testing::scratch_folder folder("launch_descriptors_");
  const std::string tool = folder.at("vell");
  ASSERT_TRUE(os::write_file(tool,
                             "#!/bin/sh\n"
                             "if [ -e /proc/$$/fd/$STRAY ]; then seen=open; else seen=closed; fi\n"
                             "echo $seen >\"$DIR/seen.$$\"\n")
                  .ok());
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  // Open across exec in the suite, which posix_spawn hands on as it is; high, so that no
  // descriptor the suite or the tool's start places lands on it.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 3);
  const int stray = fcntl(opened, F_DUPFD, 300);
  ::close(opened);
  ASSERT_GE(stray, 300);
  const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  auto suite = os::spawn_child(
      {INTAKE_SUITE_PATH,
       {"--test-threads", "1", "stdin_body_accepted"},
       {{"INTAKE_TOOL_vell", tool}, {"DIR", folder.path()}, {"STRAY", std::to_string(stray)}}},
      {quiet, quiet, quiet});
  ::close(quiet);
  ::close(stray);
  ASSERT_TRUE(suite.ok()) << os::debug_form(suite.failure());
  int raw = 0;
  ASSERT_EQ(waitpid(*suite, &raw, 0), *suite);
  auto names = os::list_directory(folder.path());
  ASSERT_TRUE(names.ok());
  std::vector<std::string> seen;
  for (const std::string& name : *names) {
    if (name.rfind("seen.", 0) != 0) continue;
    auto text = os::read_file(folder.at(name));
    ASSERT_TRUE(text.ok());
    seen.push_back(*text);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"closed\n"});
}

}  // namespace
