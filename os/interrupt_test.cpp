// A stop request runs the process's cleanup on a thread of its own and then ends the process
// as the request would have, even when the main thread reaches its own end meanwhile. A
// process killed outright, which runs nothing, takes its children with it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <string>

#include "os/children.h"
#include "os/process.h"
#include "testing/read_to_end.h"
#include "testing/wait_until.h"

namespace {

struct probe_run {
  os::exit_status ended;
  std::string output;
};

probe_run run_probe(const std::string& kind) {
  auto started = os::child_process::start({INTERRUPT_PROBE_PATH, {kind}, {}});
  EXPECT_TRUE(started.ok());
  if (!started.ok()) return {};
  started->standard_input().close();
  std::string output = intake_testing::read_to_end(started->standard_output());
  auto ended = started->wait();
  EXPECT_TRUE(ended.ok());
  if (!ended.ok()) return {};
  return {*ended, output};
}

#ifdef _WIN32

// Only a process on a console can be sent Ctrl-C; the CI runs this test once on a terminal.
BOOL WINAPI swallow_ctrl_c(DWORD event) { return event == CTRL_C_EVENT; }

TEST(stop_request, ctrl_c_runs_the_cleanup_then_ends_the_process_as_ctrl_c_does) {
  // The probe's Ctrl-C reaches every process on the console, this one too.
  ASSERT_TRUE(SetConsoleCtrlHandler(swallow_ctrl_c, TRUE));
  const probe_run run = run_probe("interrupt");
  if (run.ended.code == 77) GTEST_SKIP() << "no console to send Ctrl-C on";
  EXPECT_EQ(run.ended.code, static_cast<std::uint32_t>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(run.output, "cleaned up\n");
}

#else

TEST(stop_request, each_signal_runs_the_cleanup_then_ends_the_process_by_that_signal) {
  const struct {
    const char* kind;
    int signal_number;
  } cases[] = {{"interrupt", 2}, {"terminate", 15}, {"hang_up", 1}, {"quit", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const probe_run run = run_probe(c.kind);
    EXPECT_EQ(run.ended.signal, c.signal_number) << "exit code " << run.ended.code;
    EXPECT_EQ(run.output, "cleaned up\n");
  }
}

#endif

// Whether the process is still running after up to `patience`; an ended process may take a
// moment to be reaped by its new parent.
bool still_running_after(std::uint64_t process_id, std::chrono::milliseconds patience) {
  return !intake_testing::wait_until([process_id] { return !os::process_is_running(process_id); },
                                     patience);
}

TEST(killed_outright, a_child_outlives_the_thread_that_started_it_but_not_its_process) {
  auto started = os::child_process::start({INTERRUPT_PROBE_PATH, {"start_and_stay"}, {}});
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  started->standard_input().close();
  std::string line;
  char c = 0;
  while (line.find('\n') == std::string::npos) {
    auto count = started->standard_output().read(&c, 1);
    ASSERT_TRUE(count.ok() && *count == 1) << "the probe ended early, having written: " << line;
    line += c;
  }
  const std::uint64_t grandchild = std::stoull(line);
  // The thread that started the grandchild has ended by now.
  EXPECT_TRUE(still_running_after(grandchild, std::chrono::milliseconds(300)))
      << "the child ended with the thread that started it";
  started->terminate();
  auto ended = started->wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(still_running_after(grandchild, std::chrono::seconds(10)))
      << "process " << grandchild << " outlived the process that started it";
}

}  // namespace
