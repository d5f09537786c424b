#pragma once
// The synthetic case tables the runner benchmarks use, shared by the runner's suite and
// the GoogleTest-written equivalent so both run the very same work.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/capture.h"
#include "runner/records/case_record.h"

namespace bench_tables {

/// One synthetic table: how many cases, and what each does.
struct table_shape {
  std::size_t count = 0;
  docket::entry_routine routine = nullptr;
};

inline docket::entry_result trivial_case() { return os::success(); }

inline docket::entry_result sleeping_case() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return os::success();
}

inline docket::entry_result printing_case() {
  docket::print_out("one line printed by a case\n");
  return os::success();
}

/// "trivial" (10,000 cases), "sleeping" (100 cases of 20 ms) or "printing" (10,000 cases
/// printing one line); anything else gives an empty shape.
inline table_shape shape_named(std::string_view name) {
  if (name == "trivial") return {10'000, trivial_case};
  if (name == "sleeping") return {100, sleeping_case};
  if (name == "printing") return {10'000, printing_case};
  return {};
}

/// Case names case_00000, case_00001, ...: ascending, like a real table.
inline std::vector<std::string> case_names(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("case_" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') +
                    digits);
  }
  return names;
}

/// Records for `names` (which must outlive them), all running `routine`.
inline std::vector<docket::case_record> records_for(const std::vector<std::string>& names,
                                                    docket::entry_routine routine) {
  std::vector<docket::case_record> records;
  records.reserve(names.size());
  for (const std::string& name : names) {
    docket::case_record record;
    record.name = name;
    record.case_kind = docket::case_kind::unit;
    record.entry = routine;
    records.push_back(record);
  }
  return records;
}

}  // namespace bench_tables
