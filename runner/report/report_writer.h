#pragma once
// The interface every report writer implements: one call per run or listing event.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "runner/records/case_record.h"
#include "runner/records/outcome.h"

namespace docket {

/// A failed write of the report or the result log, described for the user.
struct io_error {
  std::string description;
};

/// Success, or the I/O error that stopped a write.
using io_status = os::status_of<io_error>;

/// A value, or the I/O error that prevented it.
template <class T>
using io_result = os::basic_result<T, io_error>;

/// Receives the events of a run or a listing, always on the main thread.
/// Writers only format; the runner decides everything else. A writer overrides the events
/// it shows; every other event writes nothing and succeeds.
class report_writer {
 public:
  virtual ~report_writer() = default;
  virtual io_status run_start(std::size_t, std::optional<std::uint64_t>) { return os::success(); }
  virtual io_status case_start(const case_record&) { return os::success(); }
  virtual io_status case_slow(const case_record&) { return os::success(); }
  virtual io_status case_result(const completed_case&) { return os::success(); }
  virtual io_status run_end(const run_summary&) { return os::success(); }
  virtual io_status listing_start() { return os::success(); }
  virtual io_status case_listed(const case_record&, std::string_view) { return os::success(); }
  virtual io_status listing_end(std::size_t, std::size_t) { return os::success(); }
};

}  // namespace docket
