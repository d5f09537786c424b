// The guard of a started program: a program that would never end is ended at its limit, and a
// guard let go of while its program runs leaves no process behind.

#include "testing/guarded_child.h"

#include <gtest/gtest.h>

#include <chrono>

#include "os/children.h"

namespace intake_testing {
namespace {

using namespace std::chrono_literals;

/// The probe copying its standard input to its standard output: it runs until its input ends.
os::child_spec echo_probe() { return os::child_spec{PROBE_PATH, {"echo"}, {}}; }

TEST(guarded_child, a_program_past_its_limit_is_ended_by_the_guard) {
  auto started = guarded_child::start(echo_probe(), 50ms);
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  // Its input stays open: only the guard can end it.
  auto ended = (*started)->wait();
  ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
  EXPECT_TRUE(ended->ended_by_guard);
  EXPECT_FALSE(ended->status.success());
}

TEST(guarded_child, a_guard_let_go_of_ends_and_reaps_its_program) {
  std::uint64_t id = 0;
  {
    auto started = guarded_child::start(echo_probe());
    ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
    id = (*started)->id();
    ASSERT_TRUE(os::process_is_running(id));
  }
  EXPECT_FALSE(os::process_is_running(id));
}

TEST(run_program, gives_the_input_and_takes_both_outputs_whole) {
  run_settings settings;
  settings.standard_input = std::string(200'000, 'x');
  settings.standard_input->append("end");
  auto run = run_program(echo_probe(), settings);
  ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
  EXPECT_TRUE(run->status.success());
  EXPECT_FALSE(run->ended_by_guard);
  EXPECT_EQ(run->out, *settings.standard_input);
  EXPECT_EQ(run->exit_code(), 0u);
}

TEST(run_program, a_program_that_hangs_ends_at_its_limit) {
  run_settings settings;
  settings.limit = 50ms;
  // Its input is closed, but the probe that floods and stays never ends by itself.
  auto run = run_program(os::child_spec{PROBE_PATH, {"flood_and_stay", "10"}, {}}, settings);
  ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
  EXPECT_TRUE(run->ended_by_guard);
  EXPECT_FALSE(run->status.success());
}

}  // namespace
}  // namespace intake_testing
