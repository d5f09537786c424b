// The XML report: a declaration at run start, the whole document at run end.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/report/number_text.h"
#include "runner/report/writers.h"
#include "runner/report/xml_text.h"

namespace docket {
namespace {

/// Output is handed to the sink in pieces of about this size while the document is written.
constexpr std::size_t write_chunk = 64 * 1024;

/// Keeps the results of a run and writes the document when the run ends.
class xml_writer final : public sink_writer {
 public:
  xml_writer(std::unique_ptr<text_sink> sink, bool show_output)
      : sink_writer(std::move(sink)), show_output_(show_output) {}

  io_status run_start(std::size_t, std::optional<std::uint64_t>) override {
    return sink_->write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  }

  // Copies the result and writes nothing, so a failing sink does not show here; its errors come
  // back from run_start, run_end and finish.
  io_status case_result(const completed_case& result) override {
    kept_.push_back(result);
    return os::success();
  }

  io_status run_end(const run_summary& summary) override {
    std::string piece =
        "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\"";
    piece += " failures=\"" + std::to_string(summary.failed_count) + "\"";
    piece += " tests=\"" + std::to_string(summary.total) + "\"";
    piece += " skipped=\"" + std::to_string(summary.ignored_count) + "\" >";
    for (completed_case& result : kept_) {
      append_test_case(piece, result);
      result = completed_case{};  // its output is no longer needed
      if (piece.size() >= write_chunk) {
        if (io_status written = sink_->write(piece); !written) return written;
        piece.clear();
      }
    }
    kept_ = {};  // lets go of the results' memory
    piece += "<system-out/><system-err/></testsuite></testsuites>\n";
    return sink_->write(piece);
  }

 private:
  // Leaves the tag open so that each outcome can close it at once or put children in it. The
  // prefix goes in unescaped and must hold no markup; the names are escaped.
  void open_test_case(std::string& out, const xml_case_name& names, std::string_view class_prefix,
                      double time) const {
    out += "<testcase classname=\"";
    out += class_prefix;
    append_xml_attribute(out, names.class_name);
    out += "\" name=\"";
    append_xml_attribute(out, names.name);
    out += "\" time=\"";
    out += shortest_decimal(time);
    out += '"';
  }

  void append_output(std::string& out, const std::string& captured_output) const {
    out += "<system-out>";
    append_output_section(out, captured_output);
    out += "</system-out>";
  }

  void append_test_case(std::string& out, const completed_case& result) const {
    if (result.outcome == case_outcome::ignored) return;
    const xml_case_name names = xml_name_of(result.planned.record);
    if (result.outcome == case_outcome::measured) {
      open_test_case(out, names, "benchmark::", result.bench ? result.bench->sample_sum : 0.0);
      out += " />";
      return;
    }
    open_test_case(out, names, "", result.measured_time ? seconds_of(*result.measured_time) : 0.0);
    if (!result.failed_attempts.empty()) {
      append_attempts(out, result);
      return;
    }
    switch (result.outcome) {
      case case_outcome::passed:
        if (show_output_ && !result.captured_output.empty()) {
          out += '>';
          append_output(out, result.captured_output);
          out += "</testcase>";
        } else {
          out += "/>";
        }
        return;
      case case_outcome::failed:
      case case_outcome::failed_with_message:
        out += '>';
        append_failure(out, "failure", result, true);
        break;
      case case_outcome::time_limit_failed:
        out += "><failure type=\"timeout\"/></testcase>";
        return;
      case case_outcome::ignored:
      case case_outcome::measured:
        return;  // left out or written above
    }
    if (!result.captured_output.empty()) append_output(out, result.captured_output);
    out += "</testcase>";
  }

  /// A failure element named `element` for a failed result or attempt: its message when it has
  /// one and its type. With `closed` it is empty; otherwise it holds the attempt's output.
  void append_failure(std::string& out, std::string_view element, const completed_case& failed,
                      bool closed) const {
    out += '<';
    out += element;
    if (failed.outcome == case_outcome::failed_with_message) {
      out += " message=\"";
      append_xml_attribute(out, failed.failure_message);
      out += '"';
    }
    out += failed.outcome == case_outcome::time_limit_failed ? " type=\"timeout\""
                                                             : " type=\"assert\"";
    if (closed) {
      out += "/>";
      return;
    }
    out += '>';
    if (!failed.captured_output.empty()) append_output(out, failed.captured_output);
    out += "</";
    out += element;
    out += '>';
  }

  /// The inside of a testcase that ran in attempts of which some failed, as JUnit readers
  /// know it. A case that failed every attempt from its first failure on: the failure and the
  /// output are the first failed attempt's, and each later attempt is a rerunFailure with its
  /// own output. A flaky case: each failed attempt is a flakyFailure with its own output, after
  /// the case's failure when flaky cases do not pass; the output is the last attempt's.
  void append_attempts(std::string& out, const completed_case& result) const {
    out += '>';
    if (!result.flaky) {
      const completed_case& first = result.failed_attempts.front();
      append_failure(out, "failure", first, true);
      for (auto later = result.failed_attempts.begin() + 1; later != result.failed_attempts.end();
           ++later) {
        append_failure(out, "rerunFailure", *later, false);
      }
      append_failure(out, "rerunFailure", result, false);
      if (!first.captured_output.empty()) append_output(out, first.captured_output);
      out += "</testcase>";
      return;
    }
    if (result.outcome != case_outcome::passed) append_failure(out, "failure", result, true);
    for (const completed_case& failed : result.failed_attempts) {
      append_failure(out, "flakyFailure", failed, false);
    }
    if (!result.captured_output.empty() &&
        (show_output_ || result.outcome != case_outcome::passed)) {
      append_output(out, result.captured_output);
    }
    out += "</testcase>";
  }

  bool show_output_;
  std::vector<completed_case> kept_;  ///< results of the run so far, in arrival order
};

}  // namespace

std::unique_ptr<report_writer> make_xml_writer(std::unique_ptr<text_sink> sink, bool show_output) {
  return std::make_unique<xml_writer>(std::move(sink), show_output);
}

}  // namespace docket
