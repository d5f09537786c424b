#include "runner/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/abort.h"

namespace docket {
namespace {

TEST(capture_scope, installs_a_target_and_restores_the_previous_one) {
  auto outer = std::make_shared<capture_buffer>();
  auto inner = std::make_shared<capture_buffer>();
  EXPECT_EQ(current_capture(), nullptr);
  {
    capture_scope outer_scope(outer);
    print_out("a");
    {
      capture_scope inner_scope(inner);
      print_err("b");
      {
        capture_scope no_capture(nullptr);
        EXPECT_EQ(current_capture(), nullptr);
      }
      print_out("c");
    }
    print_err("d");
    EXPECT_EQ(current_capture(), outer);
  }
  EXPECT_EQ(current_capture(), nullptr);
  EXPECT_EQ(outer->copy(), "ad");
  EXPECT_EQ(inner->copy(), "bc");
}

TEST(capture, keeps_the_output_of_parallel_threads_apart_including_standard_streams) {
  route_standard_streams();
  constexpr int thread_count = 8;
  constexpr int lines = 200;
  std::vector<std::shared_ptr<capture_buffer>> buffers;
  for (int i = 0; i < thread_count; ++i) buffers.push_back(std::make_shared<capture_buffer>());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      capture_scope scope(buffers[static_cast<std::size_t>(t)]);
      ready.fetch_add(1);
      while (ready.load() < thread_count) std::this_thread::yield();
      for (int n = 0; n < lines; ++n) {
        std::string id = std::to_string(t) + "." + std::to_string(n);
        switch (n % 4) {
          case 0:
            print_out("out " + id + "\n");
            break;
          case 1:
            print_err("err " + id + "\n");
            break;
          case 2:
            std::cout << "cout " << id << '\n';
            break;
          default:
            std::cerr << "cerr " << id << std::endl;
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const char* kinds[] = {"out ", "err ", "cout ", "cerr "};
  for (int t = 0; t < thread_count; ++t) {
    std::string expected;
    for (int n = 0; n < lines; ++n) {
      expected += kinds[n % 4] + std::to_string(t) + "." + std::to_string(n) + "\n";
    }
    EXPECT_EQ(buffers[static_cast<std::size_t>(t)]->copy(), expected) << "thread " << t;
  }
}

TEST(capture, standard_streams_reach_the_process_streams_outside_a_case) {
  route_standard_streams();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::cout << "to stdout " << 42 << '\n';
  std::clog << "to stderr\n";
  print_out("printed\n");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "to stdout 42\nprinted\n");
  EXPECT_EQ(err, "to stderr\n");
}

TEST(case_thread, prints_into_the_capture_of_the_thread_that_started_it) {
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  print_out("before\n");
  std::string error_text;
  auto thread = case_thread::start([] { print_out("from the started thread\n"); }, error_text);
  ASSERT_NE(thread, nullptr) << error_text;
  EXPECT_FALSE(thread->join());
  print_out("after\n");
  EXPECT_EQ(buffer->copy(), "before\nfrom the started thread\nafter\n");
}

TEST(case_thread, tells_an_abort_apart_and_reports_it_as_unnamed) {
  set_current_thread_name("the_case");
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  std::string error_text;
  auto aborting = case_thread::start([] { abort_case("helper gave up"); }, error_text);
  ASSERT_NE(aborting, nullptr) << error_text;
  EXPECT_TRUE(aborting->join());
  EXPECT_TRUE(aborting->join());  // asking again gives the same answer
  std::string captured = buffer->copy();
  EXPECT_EQ(captured.rfind("\nthread '<unnamed>' (", 0), 0U) << captured;
  EXPECT_NE(captured.find(":\nhelper gave up\n"), std::string::npos) << captured;
  set_current_thread_name("<unnamed>");
}

TEST(case_thread, treats_other_exceptions_as_aborts_with_a_report) {
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  std::string error_text;
  auto throwing =
      case_thread::start([] { throw std::runtime_error("ordinary failure"); }, error_text);
  ASSERT_NE(throwing, nullptr) << error_text;
  EXPECT_TRUE(throwing->join());
  EXPECT_NE(buffer->copy().find(":\nordinary failure\n"), std::string::npos) << buffer->copy();

  auto odd = case_thread::start([] { throw 5; }, error_text);
  ASSERT_NE(odd, nullptr) << error_text;
  EXPECT_TRUE(odd->join());
}

TEST(case_helper, runs_its_abort_step_only_after_an_abort) {
  struct job_state {
    bool fail = false;
    int abort_steps = 0;
  } state;
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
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
  std::string error_text;
  {
    auto thread = case_thread::start(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          finished = true;
        },
        error_text);
    ASSERT_NE(thread, nullptr) << error_text;
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace docket
