#include "runner/report/result_log.h"

#include <string>
#include <utility>

#include "os/file_writer.h"
#include "runner/report/bench_text.h"
#include "runner/report/io_error_text.h"
#include "runner/report/number_text.h"

namespace docket {

namespace {

// The word a result log line starts with.
std::string outcome_word(const completed_case& result) {
  switch (result.outcome) {
    case case_outcome::passed:
      return "ok";
    case case_outcome::failed:
      return "failed";
    case case_outcome::failed_with_message:
      return "failed: " + result.failure_message;
    case case_outcome::ignored:
      if (result.planned.record.ignore_message) {
        return "ignored: " + std::string(*result.planned.record.ignore_message);
      }
      return "ignored";
    case case_outcome::measured:
      return bench_text(result.bench.value_or(bench_figures{}));
    case case_outcome::time_limit_failed:
      return "failed (time limit exceeded)";
  }
  return "failed";
}

/// The result log on an open file.
class result_log final : public report_writer {
 public:
  explicit result_log(os::file_writer file) : file_(std::move(file)) {}

  io_status case_result(const completed_case& result) override {
    std::string line = outcome_word(result) + " " + std::string(result.planned.record.name);
    if (result.measured_time) line += " <" + case_time_text(*result.measured_time) + ">";
    line += "\n";
    return write_line(line);
  }

  io_status case_listed(const planned_case& planned, std::string_view kind_word) override {
    return write_line(std::string(kind_word) + " " + std::string(planned.record.name) + "\n");
  }

 private:
  io_status write_line(std::string_view line) {
    const os::status written = file_.write_all(line);
    if (!written) return io_error_from(written.failure());
    return os::success();
  }

  os::file_writer file_;
};

}  // namespace

io_result<std::unique_ptr<report_writer>> open_result_log(const std::string& path) {
  os::result<os::file_writer> file = os::file_writer::create(path);
  if (!file) return io_error_from(file.failure());
  return std::unique_ptr<report_writer>(std::make_unique<result_log>(std::move(*file)));
}

}  // namespace docket
