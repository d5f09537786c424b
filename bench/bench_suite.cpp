// A synthetic suite run through the case runner; BENCH_TABLE picks the table
// (trivial, sleeping or printing). Started by compare_runner.sh.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_tables.h"
#include "os/environment.h"
#include "runner/runner_main.h"

int main(int argc, char** argv) {
  const auto table_name = os::get_variable("BENCH_TABLE");
  const bench_tables::table_shape shape = bench_tables::shape_named(table_name.value_or(""));
  if (shape.routine == nullptr) {
    std::fputs("set BENCH_TABLE to trivial, sleeping or printing\n", stderr);
    return 2;
  }
  const std::vector<std::string> names = bench_tables::case_names(shape.count);
  const std::vector<docket::case_record> table = bench_tables::records_for(names, shape.routine);
  return docket::suite_entry(argc, argv, table);
}
