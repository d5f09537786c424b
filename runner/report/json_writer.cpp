// The event stream: one JSON object per line for every run and listing event.

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "os/utf8.h"
#include "runner/report/json_text.h"
#include "runner/report/number_text.h"
#include "runner/report/writers.h"

namespace docket {
namespace {

/// The "event" word of a test's result (a measured one is a bench line, not a test event).
const char* event_word(case_outcome outcome) {
  switch (outcome) {
    case case_outcome::passed:
      return "ok";
    case case_outcome::ignored:
      return "ignored";
    case case_outcome::failed:
    case case_outcome::failed_with_message:
    case case_outcome::time_limit_failed:
    case case_outcome::measured:
      return "failed";
  }
  return "failed";
}

/// Builds one event line member by member: "{ ", members joined by ", ", " }\n".
class event_line {
 public:
  event_line& text(std::string_view key, std::string_view value) {
    member(key, "");
    append_json_string(line_, value);
    return *this;
  }
  event_line& count(std::string_view key, std::uint64_t value) {
    return member(key, std::to_string(value));
  }
  event_line& flag(std::string_view key, bool value) {
    return member(key, value ? "true" : "false");
  }
  /// A number written as its shortest decimal; JSON has no spelling for a value that
  /// is not finite, so such a value is written as null.
  event_line& number(std::string_view key, double value) {
    return member(key, std::isfinite(value) ? shortest_decimal(value) : "null");
  }
  /// The finished line, line feed included.
  std::string finish() {
    line_ += " }\n";
    return std::move(line_);
  }

 private:
  /// Adds the member `key` with `value` written as it is.
  event_line& member(std::string_view key, std::string_view value) {
    line_ += line_.empty() ? "{ " : ", ";
    append_json_string(line_, key);
    line_ += ": ";
    line_ += value;
    return *this;
  }
  std::string line_;
};

/// Writes each event as one line with one write of the sink.
class json_writer final : public sink_writer {
 public:
  json_writer(std::unique_ptr<text_sink> sink, bool show_output)
      : sink_writer(std::move(sink)), show_output_(show_output) {}

  io_status run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) override {
    event_line line;
    line.text("type", "suite").text("event", "started").count("test_count", total);
    // Without a seed the member is left out, not written as null.
    if (shuffle_seed) line.count("shuffle_seed", *shuffle_seed);
    return sink_->write(line.finish());
  }

  io_status case_start(const planned_case& planned) override {
    return write_test_event("started", planned);
  }

  io_status case_slow(const planned_case& planned, std::chrono::nanoseconds) override {
    return write_test_event("timeout", planned);
  }

  io_status case_result(const completed_case& result) override {
    event_line line;
    if (result.outcome == case_outcome::measured) {
      const bench_figures figures = result.bench.value_or(bench_figures{});
      line.text("type", "bench").text("name", result.planned.record.name);
      line.number("median", figures.median).number("deviation", figures.deviation);
      if (figures.mib_per_second != 0) line.count("mib_per_second", figures.mib_per_second);
      return sink_->write(line.finish());
    }
    line.text("type", "test")
        .text("name", result.planned.record.name)
        .text("event", event_word(result.outcome));
    if (result.attempt) line.count("attempt", *result.attempt);
    if (result.flaky) line.flag("flaky", true);
    if (result.measured_time) line.number("exec_time", seconds_of(*result.measured_time));
    if (!result.captured_output.empty() && (show_output_ || result.outcome != case_outcome::passed))
      line.text("stdout", os::decode_utf8_lossy(result.captured_output));
    if (result.outcome == case_outcome::failed_with_message)
      line.text("message", result.failure_message);
    else if (result.outcome == case_outcome::time_limit_failed)
      line.text("reason", "time limit exceeded");
    else if (result.outcome == case_outcome::ignored && result.planned.record.ignore_message)
      line.text("message", *result.planned.record.ignore_message);
    return sink_->write(line.finish());
  }

  // An attempt that another follows has the line its case's result would have.
  io_status case_attempt(const completed_case& attempt) override { return case_result(attempt); }

  io_status run_end(const run_summary& summary) override {
    event_line line;
    line.text("type", "suite").text("event", summary.failed_count == 0 ? "ok" : "failed");
    line.count("passed", summary.passed_count).count("failed", summary.failed_count);
    line.count("ignored", summary.ignored_count).count("measured", summary.measured_count);
    line.count("filtered_out", summary.filtered_out_count);
    line.number("exec_time", seconds_of(summary.elapsed));
    return sink_->write(line.finish());
  }

  io_status listing_start() override {
    return sink_->write(event_line().text("type", "suite").text("event", "discovery").finish());
  }

  io_status case_listed(const planned_case& planned, std::string_view kind_word) override {
    const case_record& record = planned.record;
    // Counts by the plan's flag, not the record's own mark. The "ignore" member below uses the
    // same flag, so the entries agree with the figure that listing_end writes.
    if (planned.ignored) ++listed_ignored_;
    event_line line;
    line.text("type", kind_word).text("event", "discovered").text("name", record.name);
    // Written even without a note, as an empty string, so that listing entries carry the same
    // members; result lines leave the message out instead.
    line.flag("ignore", planned.ignored).text("ignore_message", record.ignore_message.value_or(""));
    line.text("source_path", record.source_path);
    line.count("start_line", record.start_line).count("start_col", record.start_col);
    line.count("end_line", record.end_line).count("end_col", record.end_col);
    return sink_->write(line.finish());
  }

  io_status listing_end(std::size_t tests, std::size_t benchmarks) override {
    event_line line;
    line.text("type", "suite").text("event", "completed");
    line.count("tests", tests).count("benchmarks", benchmarks).count("total", tests + benchmarks);
    // The caller passes no such figure, so it comes from the entries seen since listing_start.
    // Ignored entries are part of the total, not on top of it.
    line.count("ignored", listed_ignored_);
    return sink_->write(line.finish());
  }

 private:
  io_status write_test_event(std::string_view event, const planned_case& planned) {
    return sink_->write(event_line()
                            .text("type", "test")
                            .text("event", event)
                            .text("name", planned.record.name)
                            .finish());
  }

  bool show_output_;
  std::size_t listed_ignored_ = 0;  ///< listed entries the listing's options leave ignored
};

}  // namespace

// The class is local to this file, so code elsewhere gets a writer through this function; the
// writer takes over the sink.
std::unique_ptr<report_writer> make_json_writer(std::unique_ptr<text_sink> sink, bool show_output) {
  return std::make_unique<json_writer>(std::move(sink), show_output);
}

}  // namespace docket
