/*
 * Turns each case result or listed entry into one line of text and hands it to the sink the writer
 * owns. A result line is put together from the outcome word, the case name and, when measured, the
 * time; a failed write goes back to the caller as the returned status.
 */
#include "runner/report/result_log.h"

#include <memory>
#include <string>
#include <utility>

#include "runner/report/bench_text.h"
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
    // The message is part of the outcome word, so it stands before the case name.
    case case_outcome::failed_with_message:
      return "failed: " + result.failure_message;
    case case_outcome::ignored:
      if (result.planned.record.ignore_message) {
        return "ignored: " + std::string(*result.planned.record.ignore_message);
      }
      return "ignored";
    case case_outcome::measured:
      // A measured result without figures is written with default ones instead of failing.
      return bench_text(result.bench.value_or(bench_figures{}));
    case case_outcome::time_limit_failed:
      return "failed (time limit exceeded)";
  }
  return "failed";
}

/// The result log, written to the sink it owns.
class result_log final : public sink_writer {
 public:
  explicit result_log(std::unique_ptr<text_sink> sink) : sink_writer(std::move(sink)) {}

  io_status case_result(const completed_case& result) override {
    std::string line = outcome_word(result) + " " + std::string(result.planned.record.name);
    if (result.measured_time) line += " <" + case_time_text(*result.measured_time) + ">";
    // The newline is added before the single write, so the sink receives a line whole.
    line += "\n";
    return sink_->write(line);
  }

  io_status case_listed(const planned_case& planned, std::string_view kind_word) override {
    return sink_->write(std::string(kind_word) + " " + std::string(planned.record.name) + "\n");
  }
};

}  // namespace

std::unique_ptr<report_writer> make_result_log(std::unique_ptr<text_sink> sink) {
  return std::make_unique<result_log>(std::move(sink));
}

}  // namespace docket
