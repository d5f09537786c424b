// Fuzzes the XML text of the report: output sections and attribute values of any bytes, and
// whole documents from the writer, each read back by a strict XML reader. A conforming reader
// must get back exactly the text the writer was given, with U+FFFD for what XML cannot hold.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/fuzz_check.h"
#include "runner/report/writers.h"
#include "runner/report/xml_text.h"
#include "testing/xml_check.h"

namespace {

intake_testing::xml_reading read_checked(std::string_view document) {
  intake_testing::xml_reading reading = intake_testing::read_xml_document(document);
  fuzz::require(reading.problem.empty(), "not well-formed XML: " + reading.problem);
  return reading;
}

void check_section(std::string_view text) {
  std::string document = "<a>";
  docket::append_output_section(document, text);
  document += "</a>";
  fuzz::require(document.find_first_of("\r\n") == std::string::npos,
                "a raw line break in an output section");
  const intake_testing::xml_reading reading = read_checked(document);
  fuzz::require(reading.elements.front().text == docket::xml_characters(text),
                "an output section reads back as other text");
}

void check_attribute(std::string_view text) {
  std::string document = "<a b=\"";
  docket::append_xml_attribute(document, text);
  document += "\"/>";
  const intake_testing::xml_reading reading = read_checked(document);
  fuzz::require(reading.elements.front().attributes.front().second == docket::xml_characters(text),
                "an attribute value reads back as other text");
}

/// The text of every element named `name`, in document order.
std::vector<std::string> texts_of(const intake_testing::xml_reading& reading,
                                  std::string_view name) {
  std::vector<std::string> texts;
  for (const intake_testing::xml_element& element : reading.elements)
    if (element.name == name) texts.push_back(element.text);
  return texts;
}

/// The value of attribute `attribute` of every element named `name` that has it.
std::vector<std::string> attributes_of(const intake_testing::xml_reading& reading,
                                       std::string_view name, std::string_view attribute) {
  std::vector<std::string> values;
  for (const intake_testing::xml_element& element : reading.elements) {
    if (element.name != name) continue;
    for (const auto& [key, value] : element.attributes)
      if (key == attribute) values.push_back(value);
  }
  return values;
}

/// A run of up to four cases through the writer; the document must hold their names,
/// messages and outputs as given.
void check_document(fuzz::byte_source& source) {
  const bool show_output = (source.byte() & 1) != 0;
  std::vector<std::string> texts;  // owns what the records view
  texts.reserve(8);
  std::vector<docket::completed_case> results;
  const std::size_t count = source.byte() % 5U;
  for (std::size_t i = 0; i < count; ++i) {
    docket::completed_case result;
    const std::uint8_t choices = source.byte();
    texts.emplace_back(source.text());
    result.planned.record.name = texts.back();
    result.planned.record.case_kind = static_cast<docket::case_kind>(choices % 4);
    result.outcome = static_cast<docket::case_outcome>((choices >> 2) % 6);
    result.failure_message = source.text();
    result.captured_output = source.text();
    if ((choices & 0x80) != 0)
      result.measured_time = std::chrono::nanoseconds(static_cast<std::int64_t>(source.number(8)));
    results.push_back(result);
  }
  docket::run_summary summary;
  summary.total = results.size();

  std::string text;
  const auto writer =
      docket::make_xml_writer(std::make_unique<docket::string_sink>(text), show_output);
  (void)writer->run_start(summary.total, std::nullopt);
  for (const docket::completed_case& result : results) (void)writer->case_result(result);
  (void)writer->run_end(summary);
  fuzz::require(text.find('\n') == text.size() - 1, "the document is not one line");
  const intake_testing::xml_reading reading = read_checked(text);

  std::vector<std::string> names, messages, outputs;
  for (const docket::completed_case& result : results) {
    using docket::case_outcome;
    if (result.outcome == case_outcome::ignored) continue;
    names.push_back(docket::xml_characters(docket::xml_name_of(result.planned.record).name));
    const bool failed = result.outcome == case_outcome::failed ||
                        result.outcome == case_outcome::failed_with_message;
    if (result.outcome == case_outcome::failed_with_message)
      messages.push_back(docket::xml_characters(result.failure_message));
    if (!result.captured_output.empty() &&
        (failed || (show_output && result.outcome == case_outcome::passed)))
      outputs.push_back(docket::xml_characters(result.captured_output));
  }
  outputs.emplace_back();  // the suite's own empty <system-out/>
  fuzz::require(attributes_of(reading, "testcase", "name") == names, "case names differ");
  fuzz::require(attributes_of(reading, "failure", "message") == messages, "messages differ");
  fuzz::require(texts_of(reading, "system-out") == outputs, "outputs differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_section(bytes);
  check_attribute(bytes);
  fuzz::byte_source source(data, size);
  check_document(source);
  return 0;
}
