/*
 * Checks the XML report in two ways: as exact text, for single outcomes and text pieces, and as
 * whole documents parsed and read back. document_of takes a writer through run_start, three events
 * per case and run_end, and returns what its string sink collected. result_of builds plain results
 * that tests adjust, and suite_tag builds the expected opening of the suite. Summaries are filled
 * in by hand, because the writer prints their counts without comparing them with the results it
 * was given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runner/report/writers.h"
#include "runner/report/xml_text.h"
#include "testing/xml_check.h"

namespace docket {
namespace {

using namespace std::chrono_literals;

// No line break follows the declaration, so the suite's opening tag comes directly after it.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Its line feed is the one raw line break of a document; documents_parse_and_read_back depends on
// that.
constexpr std::string_view ending = "<system-out/><system-err/></testsuite></testsuites>\n";

// The integration kind keeps the name whole under class "integration". With no measured time set,
// the writer prints a time of 0.
completed_case result_of(std::string_view name, case_outcome outcome) {
  completed_case result;
  result.planned.record.name = name;
  result.planned.record.case_kind = case_kind::integration;
  result.outcome = outcome;
  return result;
}

// The comparison is by bytes, so attribute order and the space before the closing bracket count.
std::string suite_tag(std::size_t failures, std::size_t tests, std::size_t skipped) {
  return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

/// Runs the writer over `results` and returns the whole document.
std::string document_of(const std::vector<completed_case>& results, const run_summary& summary,
                        bool show_output) {
  // The sink keeps a reference to this string, so it is declared before the writer and outlives
  // it.
  std::string text;
  auto writer = make_xml_writer(std::make_unique<string_sink>(text), show_output);
  EXPECT_TRUE(writer->run_start(summary.total, std::nullopt));
  EXPECT_EQ(text, declaration);
  for (const completed_case& result : results) {
    EXPECT_TRUE(writer->case_start(result.planned));
    // The XML report has nothing to show for a start or a slow case. Both calls must still
    // succeed, and the comparison after the loop fails if either writes something.
    EXPECT_TRUE(writer->case_slow(result.planned, std::chrono::seconds(60)));
    EXPECT_TRUE(writer->case_result(result));
  }
  EXPECT_EQ(text, declaration) << "nothing may be written before the run ends";
  // The kept results are written here, so `text` is complete once this returns. finish is not
  // called, as a string sink has nothing to close.
  EXPECT_TRUE(writer->run_end(summary));
  return text;
}

TEST(xml_writer, writes_one_line_for_a_passing_run) {
  std::vector<completed_case> results = {
      result_of("stdin_body_accepted", case_outcome::passed),
      result_of("message_file_body_accepted", case_outcome::passed)};
  // With show_output false a passing case drops its output and closes as an empty element, just
  // like the second case, which has none.
  results[0].captured_output = "printed but not shown\n";
  run_summary summary;
  summary.total = 2;
  // This count does not appear in the XML; the suite tag carries failures, total and skipped.
  summary.passed_count = 2;
  EXPECT_EQ(document_of(results, summary, false),
            std::string(declaration) + suite_tag(0, 2, 0) +
                "<testcase classname=\"integration\" name=\"stdin_body_accepted\" time=\"0\"/>"
                "<testcase classname=\"integration\" name=\"message_file_body_accepted\" "
                "time=\"0\"/>" +
                std::string(ending));
}

// Each row is a run of one case, and `element` is all that may stand between the suite's opening
// tag and the ending. An ignored case therefore expects an empty string.
TEST(xml_writer, writes_each_outcome_as_its_element) {
  const struct {
    const char* what;
    completed_case result;
    bool show_output;
    std::string element;
  } rows[] = {
      {"passed, output shown",
       [] {
         auto r = result_of("p", case_outcome::passed);
         // The line feed splits this into "hi" and an empty last piece. The last piece is written
         // even when empty, hence the bare section after the reference.
         r.captured_output = "hi\n";
         // 1250 ms is printed in seconds in its shortest form, 1.25, without padding zeros.
         r.measured_time = 1250ms;
         return r;
       }(),
       true,
       "<testcase classname=\"integration\" name=\"p\" time=\"1.25\"><system-out>"
       "<![CDATA[hi]]>&#xA;<![CDATA[]]></system-out></testcase>"},
      {"passed, empty output shown", result_of("p", case_outcome::passed), true,
       "<testcase classname=\"integration\" name=\"p\" time=\"0\"/>"},
      {"failed without output", result_of("f", case_outcome::failed), false,
       "<testcase classname=\"integration\" name=\"f\" time=\"0\"><failure type=\"assert\"/>"
       "</testcase>"},
      {"failed with output",
       [] {
         auto r = result_of("f", case_outcome::failed);
         // The output is expected although the row sets show_output to false: that setting hides
         // the output of passing cases, not of failed ones.
         r.captured_output = "boom";
         return r;
       }(),
       false,
       "<testcase classname=\"integration\" name=\"f\" time=\"0\"><failure type=\"assert\"/>"
       "<system-out><![CDATA[boom]]></system-out></testcase>"},
      {"failed with message",
       [] {
         auto r = result_of("m", case_outcome::failed_with_message);
         // Holds a quote, an ampersand, a line feed and angle brackets, each of which must become
         // a reference inside the message attribute.
         r.failure_message = "said \"a & b\"\n<next>";
         r.captured_output = "out";
         return r;
       }(),
       false,
       "<testcase classname=\"integration\" name=\"m\" time=\"0\"><failure message=\"said "
       "&quot;a &amp; b&quot;&#xA;&lt;next&gt;\" type=\"assert\"/><system-out><![CDATA[out]]>"
       "</system-out></testcase>"},
      {"time limit failure",
       [] {
         auto r = result_of("t", case_outcome::time_limit_failed);
         // A case failed by its time limit is closed right after its failure element, so this text
         // must be absent even with show_output true.
         r.captured_output = "never shown";
         r.measured_time = 2s;
         return r;
       }(),
       true,
       "<testcase classname=\"integration\" name=\"t\" time=\"2\"><failure type=\"timeout\"/>"
       "</testcase>"},
      {"ignored", result_of("i", case_outcome::ignored), true, ""},
      {"measured",
       [] {
         auto r = result_of("group::bench_one", case_outcome::measured);
         // The unit kind makes the name split at "::", so "group" follows the "benchmark::" prefix
         // and "bench_one" is the name.
         r.planned.record.case_kind = case_kind::unit;
         // 12345.5 is the sample sum, which the writer prints as the time without converting it.
         r.bench = bench_figures{10, 1, 12345.5, 0};
         return r;
       }(),
       true, "<testcase classname=\"benchmark::group\" name=\"bench_one\" time=\"12345.5\" />"},
  };
  for (const auto& row : rows) {
    run_summary summary;
    summary.total = 1;
    // The suite tag shows 0 failures for failing rows too, because the summary here sets nothing
    // but the total.
    EXPECT_EQ(document_of({row.result}, summary, row.show_output),
              std::string(declaration) + suite_tag(0, 1, 0) + row.element + std::string(ending))
        << row.what;
  }
}

TEST(xml_writer, suite_counts_come_from_the_summary) {
  run_summary summary;
  summary.total = 4;
  summary.failed_count = 1;
  summary.ignored_count = 2;
  // The single result is ignored and yields no element, while the summary claims 4 cases, 1
  // failure and 2 skipped. A writer that counted its results would print other numbers.
  const std::string document = document_of({result_of("i", case_outcome::ignored)}, summary, false);
  EXPECT_EQ(document, std::string(declaration) + suite_tag(1, 4, 2) + std::string(ending));
}

TEST(xml_text, names_follow_the_case_kind) {
  const struct {
    // Written with its namespace because the member has the same name as its type.
    docket::case_kind case_kind;
    std::string_view name;
    const char* class_name;
    const char* short_name;
  } rows[] = {
      {case_kind::integration, "a::b", "integration", "a::b"},
      {case_kind::unspecified, "a::b", "unknown", "a::b"},
      {case_kind::unit, "outer::inner::leaf", "outer::inner", "leaf"},
      {case_kind::unit, "leaf", "suite_root", "leaf"},
      {case_kind::documentation, "src/lib.rs -  line 12 ", "src/lib.rs", "line 12"},
      {case_kind::documentation, "no divider", "documentation", "no divider"},
      {case_kind::documentation, "a - b - c", "documentation", "a - b - c"},
  };
  for (const auto& row : rows) {
    case_record record;
    record.name = row.name;
    record.case_kind = row.case_kind;
    const xml_case_name names = xml_name_of(record);
    EXPECT_EQ(names.class_name, row.class_name) << row.name;
    EXPECT_EQ(names.name, row.short_name) << row.name;
  }
}

TEST(xml_text, output_sections_never_hold_a_line_break_or_a_closing_sequence) {
  // In "a\n\nb" the pieces are "a", an empty one and "b"; the middle one is left out, so two
  // references stand side by side. A lone "\n" has just a first and a last piece, both empty and
  // both written.
  const struct {
    // A std::string, since one row holds a NUL byte and gives its length of 9; a plain literal
    // would end at the NUL.
    std::string output;
    const char* section;
  } rows[] = {
      {"ab\ncd", "<![CDATA[ab]]>&#xA;<![CDATA[cd]]>"},
      {"x\n", "<![CDATA[x]]>&#xA;<![CDATA[]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
      {"tab\tquote\"q\" \\", "<![CDATA[tab\tquote\"q\" \\]]>"},
      {"crlf\r\nlone\rend\r",
       "<![CDATA[crlf]]>&#xD;&#xA;<![CDATA[lone]]>&#xD;<![CDATA[end]]>&#xD;<![CDATA[]]>"},
      {"\r\r", "<![CDATA[]]>&#xD;&#xD;<![CDATA[]]>"},
      {"]]>\r", "<![CDATA[]]]]><![CDATA[>]]>&#xD;<![CDATA[]]>"},
      // Output that itself holds the opening of a section keeps it.
      {"<![CDATA[\n<![CDATA[]]>\n",
       "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
      {"\x1b[31mred\x1b[0m", "<![CDATA[\xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m]]>"},
      {std::string("nul\0bell\x07", 9),
       "<![CDATA[nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD]]>"},
      {"bad\xC3(\xFF", "<![CDATA[bad\xEF\xBF\xBD(\xEF\xBF\xBD]]>"},
      {"not\xEF\xBF\xBE"
       "chars\xEF\xBF\xBF",
       "<![CDATA[not\xEF\xBF\xBD"
       "chars\xEF\xBF\xBD]]>"},
      {"caf\xC3\xA9", "<![CDATA[caf\xC3\xA9]]>"},
  };
  for (const auto& row : rows) {
    // Fresh for each row, because append_output_section adds to what the string already holds.
    std::string section;
    append_output_section(section, row.output);
    EXPECT_EQ(section, row.section);
  }
}

TEST(xml_text, attribute_values_escape_markup_and_forbidden_characters) {
  std::string value;
  // The input's own "&amp;" becomes "&amp;amp;", so a reader gets back the five characters given.
  // The escape character and the invalid byte 0xFF become one U+FFFD each. The apostrophe stays,
  // as the value goes between double quotes.
  append_xml_attribute(value, "<a href=\"x\">&amp;\n\x1b\xFF\t\r'");
  EXPECT_EQ(value, "&lt;a href=&quot;x&quot;&gt;&amp;amp;&#xA;\xEF\xBF\xBD\xEF\xBF\xBD&#x9;&#xD;'");
}

TEST(xml_writer, failing_writes_are_returned) {
  class failing_sink final : public text_sink {
   public:
    io_status write(std::string_view) override { return io_error{"disk full"}; }
  };
  auto writer = make_xml_writer(std::make_unique<failing_sink>(), false);
  EXPECT_FALSE(writer->run_start(1, std::nullopt));
  // Succeeds on a broken sink because a result is kept in memory and nothing is written until the
  // run ends.
  EXPECT_TRUE(writer->case_result(result_of("a", case_outcome::passed)));
  // A single small case stays below the writer's chunk size, so the error comes from the one write
  // at the end of run_end.
  const io_status ended = writer->run_end(run_summary{});
  // Stops the test on success, since the next line reads the failure.
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.failure().description, "disk full");
}

// A strict XML 1.0 reader accepts the document, and reads back from it the names, the
// failure message and every output as the writer was given them (with U+FFFD in place of
// what XML cannot hold), carriage returns included.
TEST(xml_writer, documents_parse_and_read_back) {
  // Mixes markup, quotes, a tab, line breaks, a control character and bad UTF-8. The same text
  // serves as failure message and as output, so it goes through both attribute escaping and
  // section splitting.
  const std::string awkward =
      "quote\" apostrophe' back\\slash\ttab\x1b[1mESC ]]> end <?pi?> & <tag>\nline\n\n"
      "bad\xFF\xC3 caf\xC3\xA9 cr\r";
  // Differs from `awkward` in three places: the escape character, 0xFF and the 0xC3 that has no
  // continuation byte each read back as one U+FFFD.
  const std::string awkward_read_back =
      "quote\" apostrophe' back\\slash\ttab\xEF\xBF\xBD[1mESC ]]> end <?pi?> & <tag>\nline\n\n"
      "bad\xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 cr\r";
  // Chosen for the edges of section splitting: breaks at the start, at the end and in a row, both
  // carriage return and line feed, and CDATA markers next to a break.
  const std::vector<std::string> outputs = {awkward,    "\n",      "x\n",    "]]>",
                                            "<?",       "plain",   "a\r\nb", "\r\n\r\n",
                                            "lone\rcr", "\r]]>\r", "\r",     "<![CDATA[\nx\r"};
  std::vector<completed_case> results;
  for (const std::string& output : outputs) {
    // As a unit case without "::" it falls under class "suite_root", and its name needs escaping
    // in the attribute.
    completed_case result = result_of("odd\"name<&>", case_outcome::failed_with_message);
    result.planned.record.case_kind = case_kind::unit;
    result.failure_message = awkward;
    result.captured_output = output;
    results.push_back(result);
  }
  completed_case passed = result_of("p", case_outcome::passed);
  // Appears in the document because this test passes show_output as true.
  passed.captured_output = awkward;
  results.push_back(passed);
  run_summary summary;
  summary.total = results.size();
  summary.failed_count = outputs.size();
  const std::string document = document_of(results, summary, true);
  // A line feed found earlier than the last byte would mean that one from a message or an output
  // was written raw.
  ASSERT_EQ(document.find('\n'), document.size() - 1) << "the document is one line";
  // A reader would turn a raw carriage return into a line feed, and the output would not read back
  // as given.
  EXPECT_EQ(document.find('\r'), std::string::npos) << "no raw carriage return";

  const intake_testing::xml_reading read = intake_testing::read_xml_document(document);
  ASSERT_EQ(read.problem, "");
  // What a reader gets back: the suite's counts, then per case its class name, name, failure
  // message and output ("-" where the element is missing).
  auto attribute = [](const intake_testing::xml_element& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes)
      if (key == name) return value;
    // A marker rather than an empty string, so that an absent attribute differs from an empty one.
    return std::string("<missing>");
  };
  std::vector<std::string> read_back;
  for (const intake_testing::xml_element& element : read.elements) {
    if (element.name == "testsuite") {
      read_back.push_back(attribute(element, "failures") + " " + attribute(element, "tests") + " " +
                          attribute(element, "skipped"));
    } else if (element.name == "testcase") {
      // The trailing dash stands for the failure message until a failure element replaces it.
      read_back.push_back(attribute(element, "classname") + " | " + attribute(element, "name") +
                          " | -");
    } else if (element.name == "failure" && element.depth == 3) {
      // Replaces the last character, which is still the dash because the writer puts the failure
      // before the case's output.
      read_back.back().replace(read_back.back().size() - 1, 1, attribute(element, "message"));
    } else if (element.name == "system-out" && element.depth == 3) {
      // Depth 3 is directly inside a testcase. The suite's own system-out is at depth 2 and must
      // not be added to the last case.
      read_back.back() += " | " + element.text;
    }
  }
  // With twelve failing outputs and one passing case this is "12 13 0".
  std::vector<std::string> expected = {std::to_string(outputs.size()) + " " +
                                       std::to_string(results.size()) + " 0"};
  std::vector<std::string> outputs_read_back = outputs;
  // The other outputs hold nothing that XML forbids, so they are expected back unchanged, carriage
  // returns included.
  outputs_read_back.front() = awkward_read_back;
  for (const std::string& output : outputs_read_back)
    expected.push_back("suite_root | odd\"name<&> | " + awkward_read_back + " | " + output);
  // The passing case has no failure element, so its dash stays.
  expected.push_back("integration | p | - | " + awkward_read_back);
  EXPECT_EQ(read_back, expected);
}

}  // namespace
}  // namespace docket

namespace docket {
namespace {

/// The names of the elements inside the first testcase, in document order, with their
/// attributes' values and, for system-out, its text.
std::vector<std::string> inside_first_case(const std::string& document) {
  const intake_testing::xml_reading read = intake_testing::read_xml_document(document);
  EXPECT_EQ(read.problem, "");
  std::vector<std::string> seen;
  bool inside = false;
  for (const intake_testing::xml_element& element : read.elements) {
    if (element.name == "testcase") {
      // A second testcase ends the walk, so elements of later cases are not mixed in.
      if (inside) break;
      inside = true;
      continue;
    }
    // Skips the suite's own system-out and system-err, which follow the case at depth 2 while
    // `inside` is still true.
    if (!inside || element.depth <= 2) continue;
    std::string shown = element.name;
    for (const auto& [name, value] : element.attributes) shown += " " + name + "=" + value;
    if (element.name == "system-out") shown += " [" + element.text + "]";
    seen.push_back(shown);
  }
  return seen;
}

TEST(xml_writer, failed_attempts_are_flaky_or_rerun_failures_each_with_its_output) {
  // Builds one attempt of case "c". The number is not printed in the XML, so the expectations tell
  // attempts apart by their output, and by the message "why" where the outcome carries one.
  const auto attempt = [](case_outcome outcome, std::size_t number, std::string output) {
    completed_case result = result_of("c", outcome);
    result.attempt = number;
    result.captured_output = std::move(output);
    if (outcome == case_outcome::failed_with_message) result.failure_message = "why";
    return result;
  };
  struct sample {
    const char* what;
    completed_case result;
    std::vector<std::string> inside;
  };
  // The last attempt passed and show_output is false, so "third" must not appear. The second
  // attempt has no output, so its flakyFailure is followed by no system-out.
  completed_case flaky = attempt(case_outcome::passed, 3, "third\n");
  flaky.flaky = true;
  flaky.failed_attempts = {attempt(case_outcome::failed, 1, "first\n"),
                           attempt(case_outcome::time_limit_failed, 2, "")};
  // Same attempts, but the case itself counts as failed: its own failure comes first, and the last
  // attempt's output is now shown after the flaky failures.
  completed_case flaky_failed = flaky;
  flaky_failed.outcome = case_outcome::failed_with_message;
  flaky_failed.failure_message = "flaky";
  // Not marked flaky, so the first attempt supplies the failure and the closing output, while
  // attempts 2 and 3 become rerunFailure elements. That is why "first" is expected after "second"
  // and "third".
  completed_case failed = attempt(case_outcome::failed_with_message, 3, "third\n");
  failed.failed_attempts = {attempt(case_outcome::failed, 1, "first\n"),
                            attempt(case_outcome::failed, 2, "second\n")};
  const sample samples[] = {
      {"a flaky case that passes",
       flaky,
       {"flakyFailure type=assert", "system-out [first\n]", "flakyFailure type=timeout"}},
      {"a flaky case that fails keeps its failure first",
       flaky_failed,
       {"failure message=flaky type=assert", "flakyFailure type=assert", "system-out [first\n]",
        "flakyFailure type=timeout", "system-out [third\n]"}},
      {"a case that failed every attempt",
       failed,
       {"failure type=assert", "rerunFailure type=assert", "system-out [second\n]",
        "rerunFailure message=why type=assert", "system-out [third\n]", "system-out [first\n]"}},
  };
  for (const sample& entry : samples) {
    // Names the row in failures raised inside the helpers as well, whose own checks do not know
    // which sample they run for.
    SCOPED_TRACE(entry.what);
    run_summary summary;
    summary.total = 1;
    EXPECT_EQ(inside_first_case(document_of({entry.result}, summary, false)), entry.inside);
  }
}

}  // namespace
}  // namespace docket
