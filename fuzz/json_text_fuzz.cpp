// Fuzzes the JSON text of the event stream: string escaping of any bytes, the shortest
// decimals, and whole event lines from the writer, each read back by a strict JSON reader.

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/fuzz_check.h"
#include "os/utf8.h"
#include "runner/report/json_text.h"
#include "runner/report/number_text.h"
#include "runner/report/writers.h"
#include "testing/json_check.h"
#include "testing/utf8_check.h"

namespace {

/// Any bytes make a well-formed string token that reads back as those bytes; valid UTF-8
/// stays valid UTF-8.
void check_string(std::string_view text) {
  std::string token;
  docket::append_json_string(token, text);
  const std::optional<std::string> back = intake_testing::read_json_string(token, false);
  fuzz::require(back.has_value(), "a malformed JSON string");
  fuzz::require(*back == text, "a JSON string reads back as other bytes");
  if (intake_testing::is_utf8(text))
    fuzz::require(intake_testing::read_json_string(token, true).has_value(),
                  "a JSON string of UTF-8 text is not UTF-8");
}

/// A finite number is written as a JSON number that reads back as the same double.
void check_decimal(double value) {
  const std::string text = docket::shortest_decimal(value);
  if (!std::isfinite(value)) return;
  const intake_testing::json_object_reading reading =
      intake_testing::read_json_object("{\"n\": " + text + "}");
  fuzz::require(reading.problem.empty(), "a decimal that is not a JSON number");
  double back = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
  fuzz::require(error == std::errc() && end == text.data() + text.size(),
                "a decimal that does not read back");
  fuzz::require(back == value, "a decimal that reads back as another number");
}

double double_from(fuzz::byte_source& source) { return std::bit_cast<double>(source.number(8)); }

/// The writer's strings other than captured output come from the suite's own tables and
/// messages, which are UTF-8 text; the output is any bytes.
struct event_fields {
  std::string name, ignore_message, source_path, message, kind_word;
  std::string output;
};

/// The text member `key` of an event line, when it has one.
std::optional<std::string> member(const intake_testing::json_object_reading& line,
                                  std::string_view key) {
  for (const intake_testing::json_member& m : line.members)
    if (m.key == key) return m.text;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::byte_source source(data, size);
  const std::uint8_t choices = source.byte();
  check_decimal(double_from(source));
  event_fields fields;
  fields.name = os::decode_utf8_lossy(source.text());
  fields.ignore_message = os::decode_utf8_lossy(source.text());
  fields.source_path = os::decode_utf8_lossy(source.text());
  fields.message = os::decode_utf8_lossy(source.text());
  fields.kind_word = os::decode_utf8_lossy(source.text());
  fields.output = std::string(source.text());

  docket::completed_case result;
  result.planned.record.name = fields.name;
  result.planned.record.source_path = fields.source_path;
  result.planned.ignored = (choices & 0x08) != 0;
  if ((choices & 0x10) != 0) result.planned.record.ignore_message = fields.ignore_message;
  result.planned.record.start_line = static_cast<unsigned>(source.number(4));
  result.outcome = static_cast<docket::case_outcome>(choices % 6);
  result.failure_message = fields.message;
  result.captured_output = fields.output;
  if ((choices & 0x20) != 0)
    result.measured_time = std::chrono::nanoseconds(static_cast<std::int64_t>(source.number(8)));
  if ((choices & 0x40) != 0)
    result.bench = docket::bench_figures{double_from(source), double_from(source),
                                         double_from(source), source.number(8)};
  docket::run_summary summary;
  summary.total = source.number(2);
  summary.failed_count = source.number(1);
  summary.elapsed = std::chrono::nanoseconds(static_cast<std::int64_t>(source.number(8)));

  std::string text;
  const auto writer =
      docket::make_json_writer(std::make_unique<docket::string_sink>(text), (choices & 0x80) != 0);
  (void)writer->run_start(summary.total, source.number(8));
  (void)writer->case_start(result.planned);
  (void)writer->case_slow(result.planned, std::chrono::seconds(60));
  (void)writer->case_result(result);
  (void)writer->run_end(summary);
  (void)writer->listing_start();
  (void)writer->case_listed(result.planned, fields.kind_word);
  (void)writer->listing_end(source.number(2), source.number(2));

  std::string_view lines = text;
  fuzz::require(lines.ends_with('\n'), "the event stream does not end a line");
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const intake_testing::json_object_reading line =
        intake_testing::read_json_object(lines.substr(0, end));
    fuzz::require(line.problem.empty(), "an event line that is not a JSON object: " + line.problem);
    if (const auto name = member(line, "name"))
      fuzz::require(*name == fields.name, "an event names another case");
    if (const auto output = member(line, "stdout"))
      fuzz::require(*output == os::decode_utf8_lossy(fields.output),
                    "an event holds other output than the case printed");
    lines.remove_prefix(end + 1);
  }

  check_string(source.rest());
  return 0;
}
