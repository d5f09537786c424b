#pragma once
// The result log named by --logfile: one line per case result or listed case.

#include <memory>
#include <string>
#include <string_view>

#include "runner/case_record.h"
#include "runner/outcome.h"
#include "runner/report/report_writer.h"

namespace docket {

/// An open result log file; every line is written through to the file at once.
class result_log {
 public:
  /// Creates the file, or empties it when it exists.
  static io_result<std::unique_ptr<result_log>> open(const std::string& path);
  virtual ~result_log() = default;
  /// "ok name", "failed name", "failed: message name", ... with " <0.123s>" when timed.
  virtual io_status case_result(const completed_case& result) = 0;
  /// "test name" / "benchmark name".
  virtual io_status case_listed(const case_record& record, std::string_view kind_word) = 0;
};

}  // namespace docket
