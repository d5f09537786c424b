/*
 * Starts real threads through both forms of native_thread::start and observes them from inside:
 * what ran, on which thread, on how much stack and under which name. The bodies write to variables
 * of the test that they capture by reference, so a test joins the thread, or waits for a promise
 * if it was detached, before it looks at the outcome. The checks of names and of the main thread's
 * identifier are built on Linux only.
 */
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <unistd.h>
#endif

namespace os {
namespace {

TEST(native_thread, runs_the_body_and_join_waits_for_it) {
  std::atomic<bool> ran{false};
  std::uint64_t body_thread_id = 0;
  auto started = native_thread::start("worker", 2u << 20, [&] {
    // The delay makes a join that does not wait visible: ran would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    body_thread_id = current_thread_id();
    ran = true;
  });
  ASSERT_TRUE(started.ok()) << debug_form(started.failure());
  native_thread thread = std::move(started.value());
  EXPECT_TRUE(thread.joinable());
  thread.join();
  EXPECT_FALSE(thread.joinable());
  EXPECT_TRUE(ran.load());
  EXPECT_NE(body_thread_id, 0U);
  EXPECT_NE(body_thread_id, current_thread_id());
}

TEST(native_thread, gives_the_body_the_stack_it_asked_for) {
  // Deep enough to overflow a small default stack, well inside the reservation.
  std::atomic<std::size_t> used{0};
  auto started = native_thread::start("deep", 16u << 20, [&] {
    // volatile keeps the writes to both ends of the 6 MiB block, so the stack is really touched
    // that deep.
    volatile char block[6u << 20];
    block[0] = 1;
    block[sizeof block - 1] = 2;
    used = sizeof block;
  });
  ASSERT_TRUE(started.ok()) << debug_form(started.failure());
  started.value().join();
  EXPECT_EQ(used.load(), 6u << 20);
}

TEST(native_thread, detached_and_moved_threads_still_run) {
  std::promise<void> done;
  auto started = native_thread::start("", 0, [&] { done.set_value(); });
  ASSERT_TRUE(started.ok()) << debug_form(started.failure());
  native_thread moved = std::move(started.value());
  native_thread target = std::move(moved);
  // Reading a moved-from thread is defined here: the move leaves its handle at 0.
  EXPECT_FALSE(moved.joinable());
  target.detach();
  EXPECT_FALSE(target.joinable());
  // A detached thread cannot be joined, so the promise is the only sign that it ran.
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(native_thread, refuses_an_impossible_stack_as_would_block) {
  std::atomic<bool> ran{false};
  // 2 to the power of 46 bytes is 64 TiB, more than the system is expected to reserve for one
  // stack.
  auto started = native_thread::start("huge", std::size_t{1} << 46, [&] { ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.failure().kind, error_kind::would_block) << debug_form(started.failure());
  EXPECT_FALSE(ran.load());
}

TEST(processor_count, reports_at_least_one_processor) { EXPECT_GE(processor_count(), 1U); }

#if defined(__linux__)
TEST(native_thread, names_the_system_thread_within_the_kernel_limit) {
  std::string seen;
  auto started = native_thread::start("positional_mangled_body_rejected", 0, [&] {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(started.ok()) << debug_form(started.failure());
  started.value().join();
  EXPECT_EQ(seen, "positional_mang");
}

TEST(native_thread, a_task_names_its_own_thread_from_inside) {
  // The cut keeps a two-byte sequence whole rather than splitting it at the 15-byte limit.
  struct naming_task final : thread_task {
    std::string seen;
    void run() override {
      // The prefix takes 7 bytes and the four two-byte sequences 8, so exactly 15 are kept and
      // "tail" is dropped.
      name_current_thread("reader_\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9tail");
      char name[64] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      seen = name;
    }
  } task;
  // The task lives on this test's stack, so the thread must be joined before the test returns.
  auto started = native_thread::start(64 * 1024, task);
  ASSERT_TRUE(started.ok()) << debug_form(started.failure());
  started.value().join();
  EXPECT_EQ(task.seen, "reader_\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(current_thread_id, is_the_process_id_on_the_main_thread) {
  EXPECT_EQ(current_thread_id(), static_cast<std::uint64_t>(getpid()));
}
#endif

}  // namespace
}  // namespace os
