/*
 * Checks where printed text ends up: with nested scopes on one thread, with eight threads that
 * each have a buffer, and with no target at all. The tests that use std::cout and its siblings
 * call route_standard_streams first, since without it those streams would bypass the capture. That
 * routing happens once per process and stays in force afterwards.
 */
#include "runner/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        // A null buffer hides the enclosing one; prints do not fall through to inner.
        capture_scope no_capture(nullptr);
        EXPECT_EQ(current_capture(), nullptr);
      }
      // Reaches inner again, because each scope restores the target it replaced.
      print_out("c");
    }
    print_err("d");
    EXPECT_EQ(current_capture(), outer);
  }
  EXPECT_EQ(current_capture(), nullptr);
  // Output and error text share one buffer in the order printed: "a" and "d" came while outer was
  // installed, "b" and "c" while inner was.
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
      // Holds every thread until all eight have their scope, so that the prints overlap; otherwise
      // an early thread could finish before the last one starts, and mixed output would go
      // unnoticed.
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
            // std::endl also flushes, which the routed buffer answers with a sync that does
            // nothing, so only the newline is added.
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
      // The order of kinds has to match the switch above: n = 6 gives 2, a "cout " line.
      expected += kinds[n % 4] + std::to_string(t) + "." + std::to_string(n) + "\n";
    }
    EXPECT_EQ(buffers[static_cast<std::size_t>(t)]->copy(), expected) << "thread " << t;
  }
}

TEST(capture, standard_streams_reach_the_process_streams_outside_a_case) {
  route_standard_streams();
  // GoogleTest captures by redirecting the process's file descriptors, not by replacing
  // std::cout's buffer, so the routing stays in place and is what the test sees.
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

}  // namespace
}  // namespace docket
