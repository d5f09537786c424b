// The same synthetic tables written as GoogleTest cases, for a side-by-side comparison.
// BENCH_TABLE picks the table as for bench_suite.

#include <gtest/gtest.h>

#include <cstdio>

#include "bench/bench_tables.h"
#include "os/environment.h"

namespace {

/// One synthetic case: runs the table's routine and expects success.
class synthetic_case : public testing::Test {
 public:
  explicit synthetic_case(docket::entry_routine routine) : routine_(routine) {}
  void TestBody() override { EXPECT_TRUE(routine_().ok()); }

 private:
  docket::entry_routine routine_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const auto table_name = os::get_variable("BENCH_TABLE");
  const bench_tables::table_shape shape = bench_tables::shape_named(table_name.value_or(""));
  if (shape.routine == nullptr) {
    std::fputs("set BENCH_TABLE to trivial, sleeping or printing\n", stderr);
    return 2;
  }
  for (const std::string& name : bench_tables::case_names(shape.count)) {
    const docket::entry_routine routine = shape.routine;
    testing::RegisterTest("synthetic", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [routine]() -> testing::Test* { return new synthetic_case(routine); });
  }
  return RUN_ALL_TESTS();
}
