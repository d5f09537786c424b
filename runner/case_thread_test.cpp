/*
 * Exercises case_thread and case_helper with real threads, judging them by the text left in a
 * capture buffer and by what join() returns. Each test that looks at output first opens a
 * capture_scope on its own thread, because starting a thread hands on the capture target current
 * at that moment. The tests join before they read the buffer, so the started thread has finished
 * printing by then.
 */
#include "runner/case_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "runner/abort.h"

namespace docket {
namespace {

TEST(case_thread, prints_into_the_capture_of_the_thread_that_started_it) {
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  print_out("before\n");
  auto thread = case_thread::start([] { print_out("from the started thread\n"); });
  ASSERT_TRUE(thread.ok()) << thread.failure().message;
  EXPECT_FALSE((*thread)->join());
  print_out("after\n");
  // The whole text can be compared because join() puts the thread's line before "after".
  EXPECT_EQ(buffer->copy(), "before\nfrom the started thread\nafter\n");
}

TEST(case_thread, tells_an_abort_apart_and_reports_it_as_unnamed) {
  // Naming the starting thread shows that the name is not inherited: the report must still say
  // '<unnamed>'.
  set_current_thread_name("the_case");
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  auto aborting = case_thread::start([] { abort_case("helper gave up"); });
  ASSERT_TRUE(aborting.ok()) << aborting.failure().message;
  EXPECT_TRUE((*aborting)->join());
  EXPECT_TRUE((*aborting)->join());  // asking again gives the same answer
  std::string captured = buffer->copy();
  EXPECT_EQ(captured.rfind("\nthread '<unnamed>' (", 0), 0U) << captured;
  EXPECT_NE(captured.find(":\nhelper gave up\n"), std::string::npos) << captured;
  set_current_thread_name("<unnamed>");
}

TEST(case_thread, treats_other_exceptions_as_aborts_with_a_report) {
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  auto throwing = case_thread::start([] { throw std::runtime_error("ordinary failure"); });
  ASSERT_TRUE(throwing.ok()) << throwing.failure().message;
  EXPECT_TRUE((*throwing)->join());
  EXPECT_NE(buffer->copy().find(":\nordinary failure\n"), std::string::npos) << buffer->copy();

  // An int carries no message, so only the abort flag is checked.
  auto odd = case_thread::start([] { throw 5; });
  ASSERT_TRUE(odd.ok()) << odd.failure().message;
  EXPECT_TRUE((*odd)->join());
}

TEST(case_helper, runs_its_abort_step_only_after_an_abort) {
  struct job_state {
    bool fail = false;
    int abort_steps = 0;
  } state;
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  // Both passes share the state and the buffer, so the counter ends at 1 and the finished job's
  // line precedes the abort report.
  for (const bool fail : {false, true}) {
    state.fail = fail;
    case_helper helper(
        [](void* context) {
          if (static_cast<job_state*>(context)->fail) abort_case("helper failed");
          print_out("helper done\n");
        },
        &state, [](void* context) { ++static_cast<job_state*>(context)->abort_steps; });
    ASSERT_TRUE(helper.start().ok());
    EXPECT_EQ(helper.join(), fail);
  }
  EXPECT_EQ(state.abort_steps, 1);
  const std::string captured = buffer->take();
  EXPECT_EQ(captured.rfind("helper done\n\nthread '<unnamed>' (", 0), 0U) << captured;
  EXPECT_EQ(buffer->copy(), "");
}

TEST(case_thread, destroying_an_unjoined_thread_waits_for_it) {
  std::atomic<bool> finished{false};
  {
    auto thread = case_thread::start([&] {
      // The sleep makes it likely that the scope ends while the body still runs; the body writes
      // to `finished` by reference.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
    ASSERT_TRUE(thread.ok()) << thread.failure().message;
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace docket
