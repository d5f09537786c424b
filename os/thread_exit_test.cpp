/*
 * Checks that two cleanups registered on one thread have each run once, with the argument they
 * were given, when the join returns.
 */
#include "os/thread_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace os {
namespace {

void record_end(void* ends) { static_cast<std::vector<int>*>(ends)->push_back(1); }
void record_second_end(void* ends) { static_cast<std::vector<int>*>(ends)->push_back(2); }

TEST(run_at_thread_exit, runs_each_cleanup_once_at_the_end_of_its_thread_only) {
  std::vector<int> ends;
  std::thread worker([&ends] {
    ASSERT_TRUE(run_at_thread_exit(record_end, &ends));
    ASSERT_TRUE(run_at_thread_exit(record_second_end, &ends));
    EXPECT_TRUE(ends.empty());  // not before the thread ends
  });
  worker.join();
  // Sorting leaves the order of the two cleanups open; one that ran twice would still show as an
  // extra element.
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace os
