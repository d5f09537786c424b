/*
 * Pins the exact text of the JSON event stream. Test records and results go into a writer whose
 * sink keeps each write apart, and the recorded writes are compared with whole expected lines, so
 * member order, spacing and number format are all part of what is checked. Listing events depend
 * on earlier calls, because the writer itself counts ignored entries as they are listed. One
 * broader test feeds awkward text through run and listing events and reads the lines back with a
 * strict JSON reader, and another makes the sink fail to see that the error comes back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runner/report/json_text.h"
#include "runner/report/writers.h"
#include "testing/json_check.h"

namespace docket {
namespace {

using namespace std::chrono_literals;

/// Every write a sink took, kept apart, so that one line per write can be checked.
struct recorded_writes {
  /// A sink that records into this, for a writer to own.
  std::unique_ptr<text_sink> sink() {
    // Holds only a reference to the list of writes, because the writer takes ownership of the
    // sink. The recorded_writes object must therefore outlive the writer, which is why tests
    // declare it first.
    class recording_sink final : public text_sink {
     public:
      explicit recording_sink(std::vector<std::string>& writes) : writes_(writes) {}
      io_status write(std::string_view bytes) override {
        // Copies the bytes, since the view points into a line that the writer drops after the
        // call.
        writes_.emplace_back(bytes);
        return os::success();
      }

     private:
      std::vector<std::string>& writes_;
    };
    return std::make_unique<recording_sink>(writes);
  }
  std::string all() const {
    std::string text;
    for (const std::string& piece : writes) text += piece;
    return text;
  }
  std::vector<std::string> writes;
};

// Sets only a name and a kind; tests that need positions, notes or the ignore flag fill them in
// afterwards.
case_record named(std::string_view name) {
  case_record record;
  record.name = name;
  record.case_kind = case_kind::integration;
  return record;
}

/// A record as a run takes it that leaves ignored cases out.
planned_case planned(const case_record& record) {
  return planned_case{.record = record, .ignored = record.ignore, .measured = false};
}

completed_case result_of(std::string_view name, case_outcome outcome) {
  completed_case result;
  result.planned = planned(named(name));
  result.outcome = outcome;
  return result;
}

/// Every write is one whole line that ends with the only line feed in it.
void expect_one_line_per_write(const recorded_writes& sink) {
  for (const std::string& piece : sink.writes) {
    ASSERT_FALSE(piece.empty());
    // The first line feed must sit at the last index, which rules out both a missing one and a
    // second one earlier in the piece.
    EXPECT_EQ(piece.find('\n'), piece.size() - 1) << piece;
  }
}

TEST(json_string, escapes_exactly_the_listed_bytes) {
  // The raw text is a std::string so that a row can hold a NUL byte: the explicit length 8 counts
  // the NUL and the final 0x01, where a plain literal would stop after "nul". The last row shows
  // that multi-byte UTF-8 and the slash pass through unescaped.
  const struct {
    std::string raw;
    const char* escaped;
  } cases[] = {
      {"plain name", "\"plain name\""},
      {"a\"b\\c\td", "\"a\\\"b\\\\c\\td\""},
      {"\x08\x0c\n\r", "\"\\b\\f\\n\\r\""},
      {"esc\x1b[31m", "\"esc\\u001b[31m\""},
      {std::string("nul\0one\x01", 8), "\"nul\\u0000one\\u0001\""},
      {"\x1f\x7f", "\"\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x9C\x93 /", "\"caf\xC3\xA9 \xE2\x9C\x93 /\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.raw);
    EXPECT_EQ(out, c.escaped);
  }
}

TEST(json_writer, writes_a_sequential_run_line_by_line) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  ASSERT_TRUE(writer->run_start(3, std::nullopt));
  ASSERT_TRUE(writer->case_start(planned(named("stdin_body_accepted"))));
  // The 60 seconds leave no trace in the expected line, as the writer ignores the duration of a
  // slow case.
  ASSERT_TRUE(writer->case_slow(planned(named("stdin_body_accepted")), std::chrono::seconds(60)));
  ASSERT_TRUE(writer->case_result(result_of("stdin_body_accepted", case_outcome::passed)));
  run_summary summary;
  summary.total = 3;
  summary.passed_count = 3;
  // Becomes 0.843117: no whole seconds, plus 843117000 / 1e9, written with the shortest digits and
  // no trailing zeros.
  summary.elapsed = 843117000ns;
  ASSERT_TRUE(writer->run_end(summary));

  EXPECT_EQ(
      sink.writes,
      (std::vector<std::string>{
          "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n",
          "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"stdin_body_accepted\" }\n",
          "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"stdin_body_accepted\" }\n",
          "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"ok\" }\n",
          "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": 0, \"ignored\": 0, "
          "\"measured\": 0, \"filtered_out\": 0, \"exec_time\": 0.843117 }\n",
      }));
}

TEST(json_writer, run_start_names_the_seed_only_when_shuffled) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  // The largest 64-bit value shows that a seed is written as an integer; passing through a double
  // would round it.
  ASSERT_TRUE(writer->run_start(0, std::uint64_t{18446744073709551615u}));
  EXPECT_EQ(sink.all(),
            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, "
            "\"shuffle_seed\": 18446744073709551615 }\n");
}

TEST(json_writer, result_lines_carry_the_optional_members_in_order) {
  const std::string prefix = "{ \"type\": \"test\", \"name\": \"c\", \"event\": ";
  struct row {
    const char* what;
    completed_case result;
    bool show_output;
    std::string expected;
  };
  // Each row is one result with its own show_output setting, and gets a fresh sink and writer
  // below, so no row can affect another.
  std::vector<row> rows;
  // Adds a row: `adjust` changes the result before it is stored, and `rest` is what follows
  // "event": up to the closing brace, beginning with the event word itself.
  auto add = [&](const char* what, case_outcome outcome, bool show, std::string rest,
                 auto&& adjust) {
    completed_case result = result_of("c", outcome);
    adjust(result);
    rows.push_back({what, result, show, prefix + rest + " }\n"});
  };
  auto as_is = [](completed_case&) {};

  // This row and the next differ only in show_output. A passed case's output is written only when
  // that is on, while the failed rows show theirs with it off.
  add("passed output hidden", case_outcome::passed, false, "\"ok\"",
      [](completed_case& r) { r.captured_output = "hi\n"; });
  add("passed output shown", case_outcome::passed, true, "\"ok\", \"stdout\": \"hi\\n\"",
      [](completed_case& r) { r.captured_output = "hi\n"; });
  add("failed without output", case_outcome::failed, false, "\"failed\"", as_is);
  add("failed, Windows line ends", case_outcome::failed, false,
      "\"failed\", \"stdout\": \"a\\r\\nb\\r\\n\"",
      [](completed_case& r) { r.captured_output = "a\r\nb\r\n"; });
  // 0xFF can never occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF BD.
  add("failed, invalid UTF-8 decoded", case_outcome::failed, false,
      "\"failed\", \"stdout\": \"x\xEF\xBF\xBDy\"",
      [](completed_case& r) { r.captured_output = "x\xFFy"; });
  // A whole number of seconds has no decimal point: 2, not 2.0.
  add("timed, two seconds", case_outcome::passed, false, "\"ok\", \"exec_time\": 2",
      [](completed_case& r) { r.measured_time = 2s; });
  // Sets all three optional values at once to fix their order: time, then output, then message.
  add("failed with message, timed and with output", case_outcome::failed_with_message, false,
      "\"failed\", \"exec_time\": 0.5, \"stdout\": \"out\", \"message\": \"said \\\"no\\\"\"",
      [](completed_case& r) {
        r.measured_time = 500ms;
        r.captured_output = "out";
        r.failure_message = "said \"no\"";
      });
  add("time limit failure", case_outcome::time_limit_failed, false,
      "\"failed\", \"exec_time\": 1.25, \"reason\": \"time limit exceeded\"",
      [](completed_case& r) { r.measured_time = 1250ms; });
  add("ignored with a note", case_outcome::ignored, false, "\"ignored\", \"message\": \"slow\"",
      [](completed_case& r) { r.planned.record.ignore_message = "slow"; });
  add("ignored without a note", case_outcome::ignored, false, "\"ignored\"", as_is);

  for (const row& r : rows) {
    recorded_writes sink;
    auto writer = make_json_writer(sink.sink(), r.show_output);
    ASSERT_TRUE(writer->case_result(r.result));
    // Stops before writes[0] is read if nothing was written, and also catches a line split over
    // several writes.
    ASSERT_EQ(sink.writes.size(), 1u) << r.what;
    EXPECT_EQ(sink.writes[0], r.expected) << r.what;
  }
}

TEST(json_writer, escapes_names_in_every_line) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  // The raw name holds a backslash followed by the letter t and then a real tab. They must come
  // out differently, as \\t and \t.
  const case_record record = named("q\"b\\t\t\x1b");
  ASSERT_TRUE(writer->case_start(planned(record)));
  ASSERT_TRUE(writer->case_slow(planned(record), std::chrono::seconds(60)));
  // The outcome keeps its default, since only the name member is looked at here.
  completed_case result;
  result.planned = planned(record);
  ASSERT_TRUE(writer->case_result(result));
  ASSERT_TRUE(writer->case_listed(planned(record), "test"));
  ASSERT_EQ(sink.writes.size(), 4u);
  for (const std::string& line : sink.writes)
    EXPECT_NE(line.find("\"name\": \"q\\\"b\\\\t\\t\\u001b\""), std::string::npos) << line;
}

TEST(json_writer, measured_results_are_bench_lines) {
  recorded_writes sink;
  // Output is switched on, yet the captured text and the measured time must not appear: a measured
  // result takes its own branch and returns before those members are reached.
  auto writer = make_json_writer(sink.sink(), true);
  completed_case result = result_of("b", case_outcome::measured);
  result.measured_time = 1s;
  result.captured_output = "ignored text";
  // The third figure, 99999, is not part of the line either. A last figure of 0 leaves out
  // mib_per_second, and the 512 set below brings it in.
  result.bench = bench_figures{1234.5, 20.0, 99999.0, 0};
  ASSERT_TRUE(writer->case_result(result));
  result.bench->mib_per_second = 512;
  ASSERT_TRUE(writer->case_result(result));
  EXPECT_EQ(sink.writes,
            (std::vector<std::string>{
                "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1234.5, \"deviation\": 20 }\n",
                "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1234.5, \"deviation\": 20, "
                "\"mib_per_second\": 512 }\n",
            }));
}

TEST(json_writer, failed_run_end) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  run_summary summary;
  summary.total = 5;
  summary.passed_count = 1;
  // Any failed case turns the event word from "ok" to "failed".
  summary.failed_count = 2;
  summary.ignored_count = 1;
  summary.measured_count = 1;
  summary.filtered_out_count = 7;
  // A zero duration is written as a plain 0. The total of 5 set above has no member in this line.
  summary.elapsed = 0ns;
  ASSERT_TRUE(writer->run_end(summary));
  EXPECT_EQ(sink.all(),
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, "
            "\"ignored\": 1, \"measured\": 1, \"filtered_out\": 7, \"exec_time\": 0 }\n");
}

TEST(json_writer, listing_shows_positions_and_counts_ignored_entries) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  case_record first = named("message_file_body_accepted");
  // The backslash must come out doubled in the JSON text; the path is not otherwise changed.
  first.source_path = "tests\\new_alarm_intake.cpp";
  first.start_line = 12;
  first.start_col = 4;
  first.end_line = 30;
  first.end_col = 2;
  // Its positions are left unset and appear as 0, so those members are present in every listed
  // line. The ignore flag is what the closing count picks up.
  case_record second = named("slow_one");
  second.ignore = true;
  second.ignore_message = "too \"slow\"";
  second.source_path = "a/b.cpp";
  ASSERT_TRUE(writer->listing_start());
  ASSERT_TRUE(writer->case_listed(planned(first), "test"));
  ASSERT_TRUE(writer->case_listed(planned(second), "benchmark"));
  // Only the tests and benchmarks are passed in. The total is their sum, 1 + 1 = 2, and the
  // ignored count of 1 was gathered by the writer during the case_listed calls, so these must come
  // first on the same writer.
  ASSERT_TRUE(writer->listing_end(1, 1));
  EXPECT_EQ(sink.writes,
            (std::vector<std::string>{
                "{ \"type\": \"suite\", \"event\": \"discovery\" }\n",
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
                "\"message_file_body_accepted\", "
                "\"ignore\": false, \"ignore_message\": \"\", "
                "\"source_path\": \"tests\\\\new_alarm_intake.cpp\", \"start_line\": 12, "
                "\"start_col\": 4, \"end_line\": 30, \"end_col\": 2 }\n",
                "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"slow_one\", "
                "\"ignore\": true, \"ignore_message\": \"too \\\"slow\\\"\", \"source_path\": "
                "\"a/b.cpp\", "
                "\"start_line\": 0, \"start_col\": 0, \"end_line\": 0, \"end_col\": 0 }\n",
                "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 1, "
                "\"total\": 2, \"ignored\": 1 }\n",
            }));
}

TEST(json_writer, a_failing_write_is_returned) {
  class failing_sink final : public text_sink {
   public:
    // Returning an io_error gives a failed io_status, whose description must reach the caller
    // unchanged.
    io_status write(std::string_view) override { return io_error{"broken pipe"}; }
  };
  auto writer = make_json_writer(std::make_unique<failing_sink>(), false);
  const io_status status = writer->run_start(3, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.failure().description, "broken pipe");
}

// Every line of a run and of a listing, awkward texts included, is a JSON object to a
// strict reader, and its strings read back as the texts that went in.
TEST(json_writer, lines_parse_as_json_objects) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), true);
  // Mixes what needs escaping (quote, backslash, tab, ESC, DEL, 0x01, CR, LF) with bytes that must
  // pass as they are, such as the two-byte UTF-8 letter at the end.
  const std::string awkward = "q\"b\\s\tt\x1b[31m\x7f\x01\r\n]]><?\xC3\xA9";
  case_record record = named(awkward);
  record.ignore_message = awkward;
  record.source_path = "C:\\src\\x.cpp";
  ASSERT_TRUE(writer->run_start(2, 42));
  ASSERT_TRUE(writer->case_start(planned(record)));
  ASSERT_TRUE(writer->case_slow(planned(record), std::chrono::seconds(60)));
  completed_case failed = result_of("f", case_outcome::failed_with_message);
  // Replaces the name "f" given above with the awkward one; the ignored result below loses its "i"
  // the same way.
  failed.planned = planned(record);
  // The extra invalid byte tests that captured output still gives a readable JSON string.
  failed.captured_output = awkward + "\xFF";
  failed.failure_message = awkward;
  failed.measured_time = 1234567ns;
  ASSERT_TRUE(writer->case_result(failed));
  completed_case ignored = result_of("i", case_outcome::ignored);
  ignored.planned = planned(record);
  ASSERT_TRUE(writer->case_result(ignored));
  completed_case measured = result_of("m", case_outcome::measured);
  // The deviation of 1e-9 is written out plainly as 0.000000001, without an exponent. This result
  // keeps its name "m", the one plain name expected at the end.
  measured.bench = bench_figures{0.25, 1e-9, 3, 7};
  ASSERT_TRUE(writer->case_result(measured));
  run_summary summary;
  summary.elapsed = 2s;
  ASSERT_TRUE(writer->run_end(summary));
  ASSERT_TRUE(writer->listing_start());
  ASSERT_TRUE(writer->case_listed(planned(record), "test"));
  ASSERT_TRUE(writer->listing_end(1, 0));
  expect_one_line_per_write(sink);

  const std::string stream = sink.all();
  // The loop below relies on this: without a final line feed, find would give npos, npos + 1 wraps
  // to 0, and the loop would start again from the beginning forever.
  ASSERT_TRUE(stream.ends_with('\n')) << "text after the last line feed";
  std::size_t lines = 0;
  std::set<std::string> names;
  for (std::size_t begin = 0; begin < stream.size(); ++lines) {
    const std::size_t end = stream.find('\n', begin);
    const std::string_view line = std::string_view(stream).substr(begin, end - begin);
    begin = end + 1;
    const intake_testing::json_object_reading read = intake_testing::read_json_object(line);
    ASSERT_EQ(read.problem, "") << line;
    for (const intake_testing::json_member& member : read.members) {
      // Output is left out of the comparison, because its 0xFF byte reads back as U+FFFD and so
      // differs from what went in.
      if (member.key != "name" && member.key != "message" && member.key != "ignore_message") {
        continue;
      }
      ASSERT_TRUE(member.text) << member.key << " is no string in " << line;
      names.insert(*member.text);
    }
  }
  // Seven run events and three listing events. The set then proves that no name or message was
  // altered: any changed text would add a third entry.
  EXPECT_EQ(lines, 10u);
  EXPECT_EQ(names, (std::set<std::string>{"m", awkward}));
}

}  // namespace
}  // namespace docket

namespace docket {
namespace {

TEST(json_writer, every_attempt_is_a_numbered_line_and_the_last_says_flaky) {
  recorded_writes sink;
  auto writer = make_json_writer(sink.sink(), false);
  // Shown although show_output is off, because this attempt failed; the passing attempt's output
  // stays hidden.
  completed_case first = result_of("c", case_outcome::failed);
  first.attempt = 1;
  first.captured_output = "first\n";
  completed_case last = result_of("c", case_outcome::passed);
  last.attempt = 2;
  last.flaky = true;
  last.captured_output = "second\n";
  // The earlier attempt stored inside the final result adds nothing to its line. It has a line
  // only because case_attempt was called for it.
  last.failed_attempts.push_back(first);
  ASSERT_TRUE(writer->case_attempt(first));
  ASSERT_TRUE(writer->case_result(last));
  EXPECT_EQ(sink.writes,
            (std::vector<std::string>{
                "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\", \"attempt\": 1, "
                "\"stdout\": \"first\\n\" }\n",
                "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ok\", \"attempt\": 2, "
                "\"flaky\": true }\n",
            }));
}

}  // namespace
}  // namespace docket
