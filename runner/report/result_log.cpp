/*
 * Builds one line of text per case result or listed case and passes it straight to a sink. The
 * opening function creates the file before any writer exists, so a path that cannot be opened
 * comes back as an error and not as a half-working writer. From then on the writer owns the sink,
 * holds no text between events, and returns the status of each write to its caller.
 */
#include "runner/report/result_log.h"

#include <memory>
#include <string>
#include <utility>

#include "os/file_writer.h"
#include "runner/report/bench_text.h"
#include "runner/report/file_sink.h"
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
      // A measured result that carries no figures prints default ones, because reading the empty
      // optional directly would be undefined.
      return bench_text(result.bench.value_or(bench_figures{}));
    case case_outcome::time_limit_failed:
      return "failed (time limit exceeded)";
  }
  // Reached only by a value outside the enumerators above; leaving out a default label lets
  // compilers warn when one is added.
  return "failed";
}

/// The result log, written to the sink it owns.
class result_log final : public report_writer {
 public:
  explicit result_log(std::unique_ptr<text_sink> sink) : sink_(std::move(sink)) {}

  io_status case_result(const completed_case& result) override {
    std::string line = outcome_word(result) + " " + std::string(result.planned.record.name);
    // The time goes after the name and before the newline, so 412 ms ends the line with "
    // <0.412s>".
    if (result.measured_time) line += " <" + case_time_text(*result.measured_time) + ">";
    line += "\n";
    return sink_->write(line);
  }

  io_status case_listed(const planned_case& planned, std::string_view kind_word) override {
    return sink_->write(std::string(kind_word) + " " + std::string(planned.record.name) + "\n");
  }

  io_status finish() override { return sink_->finish(); }

 private:
  std::unique_ptr<text_sink> sink_;
};

}  // namespace

io_result<std::unique_ptr<report_writer>> open_result_log(const std::string& path) {
  os::result<os::file_writer> file = os::file_writer::create(path);
  // Converts the file layer's failure into the report's error type, before anything is allocated.
  if (!file) return io_error_from(file.failure());
  return std::unique_ptr<report_writer>(
      std::make_unique<result_log>(std::make_unique<file_sink>(std::move(*file), "")));
}

}  // namespace docket
