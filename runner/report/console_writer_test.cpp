/*
 * Calls a console_writer's event methods as a run does and compares the text collected in a string
 * with the report expected. Helpers build the records, results and summary, and a callback sets
 * just the options a test is about. The writer takes its closing counts and sections from the
 * summary, not from the results it has seen, so a test that feeds both must keep them consistent.
 * The string is declared before the writer because the sink keeps appending to it. A painter and a
 * sink defined here make colour changes and write errors visible.
 */
#include "runner/report/console_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace docket {
namespace {

using std::chrono::milliseconds;

/// Shows colour changes as markers in the written text: "<c2>ok</c>".
class marker_painter final : public colour_painter {
 public:
  // The number in the marker is the enumerator's value, so red shows as "<c1>" and green as
  // "<c2>". The sink's status is handed back unchanged, which lets a failed colour change stop the
  // writer like any other failed write.
  io_status set(text_sink& sink, colour c) override {
    return sink.write("<c" + std::to_string(static_cast<int>(c)) + ">");
  }
  io_status reset(text_sink& sink) override { return sink.write("</c>"); }
};

/// Accepts a fixed number of writes, then fails every later one.
class failing_sink final : public text_sink {
 public:
  // The text is held by reference because the writer owns and hides the sink; the test reads what
  // got through from its own string, which has to outlive the sink.
  failing_sink(int writes_allowed, std::string& text) : writes_left_(writes_allowed), text_(text) {}
  io_status write(std::string_view bytes) override {
    // Tested before the count goes down, so the count stays at 0 once it is reached and later
    // writes keep failing. A refused write adds nothing to the text.
    if (writes_left_ == 0) return io_error{"Broken pipe (os error 32)"};
    --writes_left_;
    text_ += bytes;
    return os::success();
  }

 private:
  int writes_left_;
  std::string& text_;
};

/// A sink that appends to `text`, which the test keeps.
std::unique_ptr<text_sink> into(std::string& text) { return std::make_unique<string_sink>(text); }

// Settings with only the named fields changed from their defaults.
template <class change>
console_settings settings_with(change apply) {
  // A fresh object for each call, since the settings own their painter through a unique_ptr and
  // are moved into the writer; one set of settings could not serve two writers.
  console_settings settings;
  apply(settings);
  return settings;
}

// Everything but the name and kind keeps its default, so a test that needs an ignored, benchmark
// or compile-only case sets that field on the returned record.
case_record named(std::string_view name) {
  case_record record;
  record.name = name;
  record.case_kind = case_kind::integration;
  return record;
}

/// A record as a run takes it that leaves ignored cases out and measures benchmark entries.
planned_case planned(const case_record& record) {
  // Both flags are derived from the record here. A test that needs them to disagree, such as a
  // benchmark entry that is not measured, builds its planned_case directly.
  return planned_case{.record = record, .ignored = record.ignore, .measured = record.benchmark};
}

// Attempt number, flaky mark, measured time and benchmark figures stay at their defaults; tests
// that are about those fill them in afterwards. The captured text does not show up on a result
// line, as the writer prints outputs from the summary's lists.
completed_case result_of(const case_record& record, case_outcome outcome,
                         std::string captured = {}) {
  completed_case result;
  result.planned = planned(record);
  result.outcome = outcome;
  result.captured_output = std::move(captured);
  return result;
}

const case_record message_case = named("message_file_body_accepted");
const case_record positional_case = named("positional_mangled_body_rejected");
const case_record stdin_case = named("stdin_body_accepted");

// Nothing is added up or checked: the ignored, measured, filtered-out and never-started counts and
// the lists of kept outputs are left for the test to set. The default of 840 ms is what appears as
// "finished in 0.84s" in the expected texts.
run_summary summary_of(std::size_t total, std::size_t passed, std::size_t failed,
                       milliseconds elapsed = milliseconds(840)) {
  run_summary summary;
  summary.total = total;
  summary.passed_count = passed;
  summary.failed_count = failed;
  summary.elapsed = elapsed;
  return summary;
}

// Feeds a run through a writer: start events for all, then the results in the given order.
void run_through(report_writer& writer, std::size_t total,
                 const std::vector<completed_case>& results, const run_summary& summary) {
  // A failed ASSERT returns from this helper alone, and the calling test goes on to its own
  // comparison. These macros also need the function to return void.
  ASSERT_TRUE(writer.run_start(total, std::nullopt));
  // Starting all cases before the first result is how overlapping cases look to the writer. With a
  // sequential pretty writer the names would run together on one line, so the callers that pass
  // cases set `parallel`.
  for (const completed_case& result : results) {
    ASSERT_TRUE(writer.case_start(result.planned));
  }
  for (const completed_case& result : results) {
    ASSERT_TRUE(writer.case_result(result));
  }
  ASSERT_TRUE(writer.run_end(summary));
}

// In parallel the start events write nothing and each result line brings its own name, so the
// lines come out in the order of the results, whole and unmixed.
TEST(console_writer, pretty_parallel_run_with_every_case_passing) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) { s.parallel = true; }));
  run_through(writer, 3,
              {result_of(stdin_case, case_outcome::passed),
               result_of(positional_case, case_outcome::passed),
               result_of(message_case, case_outcome::passed)},
              summary_of(3, 3, 0));
  EXPECT_EQ(text,
            "\nrunning 3 tests\n"
            "test stdin_body_accepted ... ok\n"
            "test positional_mangled_body_rejected ... ok\n"
            "test message_file_body_accepted ... ok\n"
            "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n\n");
}

// The failure finds two dots on the progress line and first closes it with " 2/3", the count
// before the failure itself is added. The output follows later, in the section that run_end
// writes.
TEST(console_writer, terse_run_with_a_failure_shows_its_output_and_name) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) {
                          s.terse = true;
                          s.parallel = true;
                        }));
  // The report's leading newline gives the empty line under the heading. Its final newline plus
  // the one the writer adds after each block leaves an empty line before the second "failures:"
  // heading, which starts with a newline of its own.
  const std::string abort_report = "\nthread 'message_file_body_accepted' aborted\nboom\n";
  const completed_case failure = result_of(message_case, case_outcome::failed, abort_report);
  run_summary summary = summary_of(3, 2, 1);
  // run_end prints this entry, not the output inside `failure`; without it the section would name
  // no case.
  summary.failures.push_back({message_case, abort_report, std::nullopt});
  run_through(writer, 3,
              {result_of(stdin_case, case_outcome::passed),
               result_of(positional_case, case_outcome::passed), failure},
              summary);
  EXPECT_EQ(text,
            "\nrunning 3 tests\n"
            ".. 2/3\n"
            "message_file_body_accepted --- FAILED\n"
            "\nfailures:\n"
            "\n---- message_file_body_accepted stdout ----\n"
            "\nthread 'message_file_body_accepted' aborted\nboom\n"
            "\n"
            "\nfailures:\n"
            "    message_file_body_accepted\n"
            "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n\n");
}

// One case at a time, the name is written at the start without a line end, so that a reader sees
// which case is running. The result then adds only the outcome and the newline.
TEST(console_writer, sequential_pretty_shows_the_name_while_the_case_runs) {
  std::string text;
  console_writer writer(into(text), console_settings{});
  ASSERT_TRUE(writer.run_start(1, std::nullopt));
  ASSERT_TRUE(writer.case_start(planned(stdin_case)));
  // Compared between the two events, because the final text alone would look the same if the name
  // were held back until the result.
  EXPECT_EQ(text, "\nrunning 1 test\ntest stdin_body_accepted ... ");
  ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::passed)));
  EXPECT_EQ(text, "\nrunning 1 test\ntest stdin_body_accepted ... ok\n");
}

TEST(console_writer, run_header_counts_and_seed) {
  struct header_case {
    std::size_t total;
    std::optional<std::uint64_t> seed;
    std::string expected;
  };
  // Only a total of 1 takes the singular, so 0 gives "0 tests". The last seed is the largest
  // 64-bit unsigned value and would come out wrong if it passed through a signed or floating-point
  // type.
  const std::vector<header_case> cases = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {3, 42, "\nrunning 3 tests (shuffle seed: 42)\n"},
      {3, 18446744073709551615ULL, "\nrunning 3 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const header_case& c : cases) {
    for (bool terse : {false, true}) {
      std::string text;
      console_writer writer(into(text),
                            settings_with([&](console_settings& s) { s.terse = terse; }));
      ASSERT_TRUE(writer.run_start(c.total, c.seed));
      EXPECT_EQ(text, c.expected) << "terse " << terse;
    }
  }
}

// A run without cases still gets its header and summary, and is "ok" because that word depends on
// the failed count alone. The 3 ms are 0.003 s, which two decimals show as "0.00s".
TEST(console_writer, run_with_every_case_filtered_out) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) { s.parallel = true; }));
  run_summary summary = summary_of(0, 0, 0, milliseconds(3));
  summary.filtered_out_count = 3;
  run_through(writer, 0, {}, summary);
  EXPECT_EQ(text,
            "\nrunning 0 tests\n"
            "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
            "finished in 0.00s\n\n");
}

// The heading is written twice, once ahead of the outputs and once ahead of the names. An entry
// with neither output nor note adds nothing to the block, and an empty block is not written at
// all, so the two headings meet.
TEST(console_writer, failure_without_output_has_no_block) {
  for (bool terse : {false, true}) {
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) { s.terse = terse; }));
    run_summary summary = summary_of(1, 0, 1);
    summary.failures.push_back({stdin_case, "", std::nullopt});
    ASSERT_TRUE(writer.run_end(summary));
    // Cuts the text off at the summary line, which this test is not about.
    EXPECT_EQ(text.substr(0, text.find("\ntest result")),
              "\nfailures:\n\nfailures:\n    stdin_body_accepted\n")
        << "terse " << terse;
  }
}

TEST(console_writer, a_stopped_run_says_how_many_cases_never_started_before_its_summary) {
  for (bool terse : {false, true}) {
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) { s.terse = terse; }));
    run_summary summary = summary_of(3, 0, 1);
    summary.failures.push_back({stdin_case, "", std::nullopt});
    // One failed and two that never started make up the three selected cases; the notice is
    // written only when this count is above 0.
    summary.never_started_count = 2;
    ASSERT_TRUE(writer.run_end(summary));
    const std::string tail =
        "\n2 of the 3 selected cases never started: the run was stopped before their turn\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
        "finished in 0.84s\n\n";
    // Guards the subtraction in the next check: with a shorter text the unsigned difference would
    // wrap round and substr would throw instead of reporting a mismatch.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "terse " << terse;
  }
}

// The blocks follow the order of the summary's lists, while the names are sorted by byte value:
// "Z" is 0x5A and "a" is 0x61, so Zeta_case comes before alpha_case. The two passes have no
// output, so their section, shown because of `show_output`, is just headings and names.
TEST(console_writer, sections_sort_names_by_byte_but_keep_blocks_in_completion_order) {
  std::string text;
  console_writer writer(into(text),
                        settings_with([&](console_settings& s) { s.show_output = true; }));
  run_summary summary = summary_of(5, 2, 3);
  summary.passes.push_back({named("quiet_pass"), "", std::nullopt});
  summary.passes.push_back({named("another_pass"), "", std::nullopt});
  summary.failures.push_back({named("alpha_case"), "first\n", std::nullopt});
  // The third field is the runner's own message. It follows the captured output as "note: ", and
  // it is enough for a block by itself, as silent_case shows with no output at all.
  summary.failures.push_back({named("Zeta_case"), "second\n", "it broke"});
  summary.failures.push_back({named("silent_case"), "", "no output, a note"});
  ASSERT_TRUE(writer.run_end(summary));
  EXPECT_EQ(text,
            "\nsuccesses:\n"
            "\nsuccesses:\n"
            "    another_pass\n"
            "    quiet_pass\n"
            "\nfailures:\n"
            "\n---- alpha_case stdout ----\nfirst\n\n"
            "---- Zeta_case stdout ----\nsecond\nnote: it broke\n"
            "---- silent_case stdout ----\nnote: no output, a note\n"
            "\nfailures:\n"
            "    Zeta_case\n"
            "    alpha_case\n"
            "    silent_case\n"
            "\ntest result: FAILED. 2 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n\n");
}

TEST(console_writer, output_blocks_show_ill_formed_bytes_as_replacement_characters) {
  std::string text;
  console_writer writer(into(text), console_settings{});
  run_summary summary = summary_of(1, 0, 1);
  // 0xFF and 0xFE can't occur in UTF-8 and are replaced one by one, while 0xE2 0x82 is the start
  // of a three-byte character cut short and gives a single replacement. The space before "b"
  // matters in the literal too: b is a hex digit, and a hex escape takes in all the digits that
  // follow it.
  summary.failures.push_back({stdin_case, "a\xFF\xFE b\xE2\x82", std::nullopt});
  ASSERT_TRUE(writer.run_end(summary));
  EXPECT_EQ(text.substr(0, text.find("\ntest result")),
            "\nfailures:\n"
            "\n---- stdin_body_accepted stdout ----\n"
            "a\xEF\xBF\xBD\xEF\xBF\xBD b\xEF\xBF\xBD\n"
            "\nfailures:\n    stdin_body_accepted\n");
}

// The pretty layout gives cases over their time limit a section of their own after the failures.
// The terse one stops after "failures", so there the case is missing from the sections, though
// both layouts count it among the 2 failed.
TEST(console_writer, time_limit_failures_are_listed_only_in_pretty) {
  run_summary summary = summary_of(2, 0, 2);
  summary.failures.push_back({stdin_case, "", std::nullopt});
  summary.time_limit_failures.push_back({message_case, "slow\n", std::nullopt});
  const std::string tail =
      "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in 0.84s\n\n";

  std::string pretty;
  // The writer is a temporary that ends with the statement; the text remains, since it belongs to
  // the test.
  ASSERT_TRUE(console_writer(into(pretty), console_settings{}).run_end(summary));
  EXPECT_EQ(pretty,
            "\nfailures:\n\nfailures:\n    stdin_body_accepted\n"
            "\nfailures (time limit exceeded):\n"
            "\n---- message_file_body_accepted stdout ----\nslow\n\n"
            "\nfailures (time limit exceeded):\n    message_file_body_accepted\n" +
                tail);

  std::string terse;
  ASSERT_TRUE(
      console_writer(into(terse), settings_with([&](console_settings& s) { s.terse = true; }))
          .run_end(summary));
  EXPECT_EQ(terse, "\nfailures:\n\nfailures:\n    stdin_body_accepted\n" + tail);
}

// In terse, a failed count above 0 is enough to write the section, even with an empty list. Both
// headings then appear with no names below them. The pretty layout checks each list first and
// skips an empty one.
TEST(console_writer, terse_with_only_time_limit_failures_writes_an_empty_failures_section) {
  run_summary summary = summary_of(1, 0, 1);
  summary.time_limit_failures.push_back({stdin_case, "slow\n", std::nullopt});
  std::string text;
  ASSERT_TRUE(
      console_writer(into(text), settings_with([&](console_settings& s) { s.terse = true; }))
          .run_end(summary));
  EXPECT_EQ(text.substr(0, text.find("\ntest result")), "\nfailures:\n\nfailures:\n");
}

TEST(console_writer, terse_progress_wraps_after_87_characters) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) {
                          s.terse = true;
                          s.parallel = true;
                        }));
  ASSERT_TRUE(writer.run_start(200, std::nullopt));
  // No start events are needed: a parallel writer ignores them, and the result is what adds a
  // mark.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::passed)));
  }
  ASSERT_TRUE(writer.run_end(summary_of(200, 200, 0)));
  // 200 marks split into 87, 87 and 26. A full line is closed with the count so far, 87 and then
  // 174. The last 26 get no count, as run_end does not close the progress line; the newline that
  // opens "test result" ends it.
  const std::string expected_progress = "\nrunning 200 tests\n" + std::string(87, '.') +
                                        " 87/200\n" + std::string(87, '.') + " 174/200\n" +
                                        std::string(26, '.') + "\ntest result: ok.";
  EXPECT_EQ(text.substr(0, expected_progress.size()), expected_progress);
}

// A failure gets a line of its own, and the count line before it appears only if there are marks
// to close. The first failure starts on an empty line and so has none, but it is counted: with the
// five dots after it the next count is 6 of 9. The third follows directly on the second, again
// without a count.
TEST(console_writer, terse_failure_breaks_the_progress_line_only_when_it_has_characters) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) {
                          s.terse = true;
                          s.parallel = true;
                        }));
  ASSERT_TRUE(writer.run_start(9, std::nullopt));
  ASSERT_TRUE(writer.case_result(result_of(positional_case, case_outcome::failed)));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::passed)));
  }
  ASSERT_TRUE(writer.case_result(result_of(message_case, case_outcome::failed_with_message)));
  ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::time_limit_failed)));
  ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::passed)));
  // The closing dot shows that marks start again on a fresh line after a failure.
  EXPECT_EQ(text,
            "\nrunning 9 tests\n"
            "positional_mangled_body_rejected --- FAILED\n"
            "..... 6/9\n"
            "message_file_body_accepted --- FAILED\n"
            "stdin_body_accepted --- FAILED\n"
            ".");
}

// The note is stored when the ignored result arrives, if run_start announced a total of 1 and the
// record has a message, and run_end writes it after the summary. Terse needs it because its "i"
// has no room for the message; pretty puts the message on the case's line.
TEST(console_writer, terse_note_for_a_single_ignored_case_with_a_message) {
  case_record ignored = named("stdin_body_accepted");
  ignored.ignore = true;
  ignored.ignore_message = "needs a terminal";
  run_summary summary = summary_of(1, 0, 0);
  summary.ignored_count = 1;
  const std::string pretty_expected =
      "\nrunning 1 test\ntest stdin_body_accepted ... ignored, needs a terminal\n"
      "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
      "finished in 0.84s\n\n";

  std::string terse;
  console_writer terse_writer(into(terse), settings_with([&](console_settings& s) {
                                s.terse = true;
                                s.parallel = true;
                              }));
  // The total passed here is what the writer compares with 1; the summary's total plays no part in
  // the note.
  run_through(terse_writer, 1, {result_of(ignored, case_outcome::ignored)}, summary);
  EXPECT_EQ(terse,
            "\nrunning 1 test\ni"
            "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n\n"
            "test: stdin_body_accepted, ignore_message: needs a terminal\n\n");

  std::string pretty;
  console_writer pretty_writer(into(pretty),
                               settings_with([&](console_settings& s) { s.parallel = true; }));
  run_through(pretty_writer, 1, {result_of(ignored, case_outcome::ignored)}, summary);
  EXPECT_EQ(pretty, pretty_expected);

  // Without a message, or with more than one case selected, there is no note.
  ignored.ignore_message.reset();
  std::string bare;
  console_writer bare_writer(into(bare), settings_with([&](console_settings& s) {
                               s.terse = true;
                               s.parallel = true;
                             }));
  run_through(bare_writer, 1, {result_of(ignored, case_outcome::ignored)}, summary);
  // The word "ignore_message" is written by the note alone, so its absence shows there was none.
  EXPECT_EQ(bare.find("ignore_message"), std::string::npos);
}

TEST(console_writer, listing_in_both_layouts) {
  const std::string lines =
      "message_file_body_accepted: test\n"
      "positional_mangled_body_rejected: test\n"
      "stdin_body_accepted: test\n";
  for (bool terse : {false, true}) {
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) { s.terse = terse; }));
    // This adds nothing to the text, in either layout: the expected output begins with the first
    // case's line.
    ASSERT_TRUE(writer.listing_start());
    for (const case_record* record : {&message_case, &positional_case, &stdin_case}) {
      ASSERT_TRUE(writer.case_listed(planned(*record), "test"));
    }
    ASSERT_TRUE(writer.listing_end(3, 0));
    // Terse leaves just one line per case, with no totals after them. Pretty sets its totals apart
    // with an empty line.
    EXPECT_EQ(text, terse ? lines : lines + "\n3 tests, 0 benchmarks\n");
  }

  struct count_case {
    std::size_t tests;
    std::size_t benchmarks;
    std::string expected;
  };
  // The empty line before the totals depends on the sum of both counts, so it is missing only in
  // the first row, where nothing was listed. Each word takes its plural by its own count, and 0
  // counts as plural.
  for (const count_case& c : std::vector<count_case>{{0, 0, "0 tests, 0 benchmarks\n"},
                                                     {1, 0, "\n1 test, 0 benchmarks\n"},
                                                     {0, 1, "\n0 tests, 1 benchmark\n"},
                                                     {2, 5, "\n2 tests, 5 benchmarks\n"}}) {
    std::string text;
    ASSERT_TRUE(console_writer(into(text), console_settings{}).listing_end(c.tests, c.benchmarks));
    EXPECT_EQ(text, c.expected);
  }
}

// The writer colours by the level it is given and does not work one out from the time. The
// 999,999,999 ns row shows this: it is rounded to "1.000s", the same text as the critical row, yet
// stays yellow.
TEST(console_writer, pretty_times_are_coloured_by_their_level) {
  struct time_case {
    time_level level;
    std::chrono::nanoseconds measured;
    // Includes the leading space, which belongs to the coloured piece; a normal time has no
    // markers at all.
    std::string expected_time;
  };
  const std::vector<time_case> cases = {
      {time_level::normal, milliseconds(412), " <0.412s>"},
      {time_level::warn, milliseconds(500), "<c3> <0.500s></c>"},
      {time_level::warn, std::chrono::nanoseconds(999'999'999), "<c3> <1.000s></c>"},
      {time_level::critical, milliseconds(1000), "<c1> <1.000s></c>"},
      {time_level::normal, milliseconds(59'999), " <59.999s>"},
      {time_level::critical, milliseconds(120'000), "<c1> <120.000s></c>"},
  };
  for (const time_case& c : cases) {
    completed_case result = result_of(stdin_case, case_outcome::passed);
    result.measured_time = c.measured;
    result.measured_level = c.level;
    std::string text;
    // Neither parallel nor started, so the line begins with the outcome and holds no name.
    console_writer writer(into(text), settings_with([&](console_settings& s) {
                            s.painter = std::make_unique<marker_painter>();
                          }));
    ASSERT_TRUE(writer.case_result(result));
    EXPECT_EQ(text, "<c2>ok</c>" + c.expected_time + "\n") << c.measured.count();
  }
}

TEST(console_writer, times_show_only_when_measured_and_never_in_terse) {
  completed_case result = result_of(stdin_case, case_outcome::passed);
  // A level without a time must print nothing, since the time piece is built only when
  // `measured_time` is set.
  result.measured_level = time_level::critical;
  std::string unmeasured;
  ASSERT_TRUE(console_writer(into(unmeasured), console_settings{}).case_result(result));
  EXPECT_EQ(unmeasured, "ok\n");
  result.measured_time = milliseconds(412);
  std::string terse;
  ASSERT_TRUE(
      console_writer(into(terse), settings_with([&](console_settings& s) { s.terse = true; }))
          .case_result(result));
  EXPECT_EQ(terse, ".");
}

// Goes through the outcomes in both layouts with a visible painter. Names, notes, benchmark
// figures and line ends must stay outside the markers, so that a colour does not spill over into
// plain text.
TEST(console_writer, colours_sit_only_around_the_outcome_words) {
  case_record noted = named("noted");
  noted.ignore = true;
  noted.ignore_message = "later";
  completed_case measured = result_of(named("bench_sum"), case_outcome::measured);
  measured.bench =
      bench_figures{.median = 1000, .deviation = 2, .sample_sum = 0, .mib_per_second = 0};

  struct outcome_case {
    completed_case result;
    std::string pretty;
    std::string terse;
  };
  // Terse shortens some outcomes: a time-limit failure is plain "FAILED" and an ignore message is
  // dropped. A measured case reads the same in both, and its median "1,000.00" has 8 characters,
  // so 6 spaces of padding follow the one after the colon.
  const std::vector<outcome_case> cases = {
      {result_of(stdin_case, case_outcome::passed), "<c2>ok</c>\n", "<c2>.</c>"},
      {result_of(stdin_case, case_outcome::failed), "<c1>FAILED</c>\n",
       "stdin_body_accepted --- <c1>FAILED</c>\n"},
      {result_of(stdin_case, case_outcome::failed_with_message), "<c1>FAILED</c>\n",
       "stdin_body_accepted --- <c1>FAILED</c>\n"},
      {result_of(stdin_case, case_outcome::time_limit_failed),
       "<c1>FAILED (time limit exceeded)</c>\n", "stdin_body_accepted --- <c1>FAILED</c>\n"},
      {result_of(named("plain"), case_outcome::ignored), "<c3>ignored</c>\n", "<c3>i</c>"},
      {result_of(noted, case_outcome::ignored), "<c3>ignored, later</c>\n", "<c3>i</c>"},
      {measured, "<c6>bench</c>:       1,000.00 ns/iter (+/- 2.00)\n",
       "<c6>bench</c>:       1,000.00 ns/iter (+/- 2.00)\n"},
  };
  for (const outcome_case& c : cases) {
    std::string pretty;
    ASSERT_TRUE(console_writer(into(pretty), settings_with([&](console_settings& s) {
                                 s.painter = std::make_unique<marker_painter>();
                               }))
                    .case_result(c.result));
    EXPECT_EQ(pretty, c.pretty);
    std::string terse;
    ASSERT_TRUE(console_writer(into(terse), settings_with([&](console_settings& s) {
                                 s.terse = true;
                                 s.painter = std::make_unique<marker_painter>();
                               }))
                    .case_result(c.result));
    EXPECT_EQ(terse, c.terse);
  }

  for (bool terse : {false, true}) {
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) {
                            s.terse = terse;
                            s.painter = std::make_unique<marker_painter>();
                          }));
    ASSERT_TRUE(writer.run_end(summary_of(0, 0, 0)));
    // The 27 characters reach just past the coloured word, far enough to show that the counts
    // after it are plain again.
    EXPECT_EQ(text.substr(0, 27), "\ntest result: <c2>ok</c>. 0");
  }
}

TEST(console_writer, case_name_text_carries_mode_words_and_widened_benchmark_names) {
  case_record panicking = named("aborts");
  panicking.abort_expectation = expectation::with_text;
  // Copied after the expectation was set, so this record has both. An ignored case does not run,
  // and its name is shown without the mode word.
  case_record ignored_panicking = panicking;
  ignored_panicking.ignore = true;
  case_record compile_fail = named("rejects");
  compile_fail.expects_compile_failure = true;
  // Both compile flags are set because the failure is checked first; the line must say "compile
  // fail" and not "compile".
  compile_fail.compile_only = true;
  case_record compile_only = named("builds");
  compile_only.compile_only = true;
  case_record bench = named("bench_sum");
  bench.benchmark = true;

  struct name_case {
    case_record record;
    bool measured;
    std::string expected;
  };
  // Only measured cases are padded to the name width of 13: "bench_sum" has 9 characters and gets
  // 4 spaces, but none when it isn't measured. "ordinary_case" has exactly 13 and stays as it is.
  const std::vector<name_case> cases = {
      {panicking, false, "test aborts - should panic ... "},
      {ignored_panicking, false, "test aborts ... "},
      {compile_fail, false, "test rejects - compile fail ... "},
      {compile_only, false, "test builds - compile ... "},
      {bench, true, "test bench_sum     ... "},
      {bench, false, "test bench_sum ... "},
      {named("ordinary_case"), true, "test ordinary_case ... "},
  };
  for (const name_case& c : cases) {
    std::string text;
    console_writer writer(into(text),
                          settings_with([&](console_settings& s) { s.name_width = 13; }));
    ASSERT_TRUE(writer.case_start(
        planned_case{.record = c.record, .ignored = c.record.ignore, .measured = c.measured}));
    EXPECT_EQ(text, c.expected);
  }
}

// A measured result in a sequential terse run writes only "bench" and the figures, so the name has
// to come from the start event. In parallel the result line includes the name, and an ordinary
// case is just a mark or a failure line, so both start silently.
TEST(console_writer, terse_start_names_only_a_sequential_benchmark) {
  case_record bench = named("bench_sum");
  bench.benchmark = true;
  struct start_case {
    case_record record;
    bool parallel;
    std::string expected;
  };
  for (const start_case& c : std::vector<start_case>{
           {bench, false, "test bench_sum ... "}, {bench, true, ""}, {stdin_case, false, ""}}) {
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) {
                            s.terse = true;
                            s.parallel = c.parallel;
                          }));
    ASSERT_TRUE(writer.case_start(planned(c.record)));
    EXPECT_EQ(text, c.expected);
  }
}

TEST(console_writer, slow_notice_keeps_the_terse_progress_line) {
  std::string text;
  console_writer writer(into(text), settings_with([&](console_settings& s) {
                          s.terse = true;
                          s.parallel = true;
                        }));
  ASSERT_TRUE(writer.run_start(2, std::nullopt));
  ASSERT_TRUE(writer.case_result(result_of(stdin_case, case_outcome::passed)));
  // The notice goes straight to the sink and leaves the count of marks on the line at 1. The
  // failure after it therefore still writes " 1/2" first.
  ASSERT_TRUE(writer.case_slow(planned(message_case), std::chrono::seconds(90)));
  ASSERT_TRUE(writer.case_result(result_of(message_case, case_outcome::failed)));
  EXPECT_EQ(text,
            "\nrunning 2 tests\n."
            "test message_file_body_accepted has been running for over 90 seconds\n"
            " 1/2\nmessage_file_body_accepted --- FAILED\n");
}

TEST(console_writer, invalid_utf8_in_captured_output_is_replaced) {
  std::string text;
  run_summary summary = summary_of(1, 0, 1);
  summary.failures.push_back({stdin_case, "bad \xff byte, cut \xe2\x82", std::nullopt});
  ASSERT_TRUE(console_writer(into(text), console_settings{}).run_end(summary));
  // Looks for the heading together with the decoded output, so the replacement must happen in the
  // block itself; the rest of the report is left to other tests.
  EXPECT_NE(text.find("---- stdin_body_accepted stdout ----\n"
                      "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\n"),
            std::string::npos)
      << text;
}

// An error has to end the report at once, with the sink's own description, so that the caller
// learns the cause and no later piece lands after a gap.
TEST(console_writer, the_first_failed_write_is_returned_and_nothing_follows) {
  // The painter's set, the word and the reset are separate writes; fail each in turn.
  for (int allowed = 0; allowed < 3; ++allowed) {
    std::string text;
    console_writer writer(std::make_unique<failing_sink>(allowed, text),
                          settings_with([&](console_settings& s) {
                            s.painter = std::make_unique<marker_painter>();
                          }));
    const io_status status = writer.case_result(result_of(stdin_case, case_outcome::passed));
    // With 0, 1 or 2 writes allowed, the failing one is the set, the word "ok" or the reset. The
    // newline would be a fourth write and is not reached.
    ASSERT_FALSE(status) << allowed;
    EXPECT_EQ(status.failure().description, "Broken pipe (os error 32)");
  }
  std::string text;
  // Here the section heading gets through and the block of outputs fails. The second heading, the
  // names and the summary must then stay unwritten, so the heading is all the text there is.
  console_writer writer(std::make_unique<failing_sink>(1, text), console_settings{});
  run_summary summary = summary_of(1, 0, 1);
  summary.failures.push_back({stdin_case, "out\n", std::nullopt});
  EXPECT_FALSE(writer.run_end(summary));
  EXPECT_EQ(text, "\nfailures:\n");
}

}  // namespace
}  // namespace docket

namespace docket {
namespace {

TEST(console_writer, attempts_name_the_failed_attempt_and_a_flaky_case) {
  // The number is the attempt's own for a failure and, for a final pass, also the number of
  // attempts made, as in "(2 attempts)".
  const auto attempt = [](case_outcome outcome, std::size_t number, bool flaky = false) {
    completed_case result = result_of(stdin_case, outcome);
    result.attempt = number;
    result.flaky = flaky;
    return result;
  };
  struct sample {
    const char* what;
    bool terse;
    bool parallel;
    std::vector<completed_case> attempts;  ///< the last is the case's result
    std::string lines;
  };
  // A passed attempt before the last writes nothing. After a failed one, a sequential pretty
  // writer repeats the name for the next attempt, while a parallel one puts the name on each
  // result line. The flaky note is chosen before the outcome is looked at, so a flaky case that
  // counts as failed still says which attempt passed.
  const sample samples[] = {
      {"a repeat that fails",
       false,
       false,
       {attempt(case_outcome::passed, 1), attempt(case_outcome::failed, 2)},
       "test stdin_body_accepted ... FAILED (attempt 2)\n"},
      {"a repeat that passes",
       false,
       false,
       {attempt(case_outcome::passed, 1), attempt(case_outcome::passed, 2)},
       "test stdin_body_accepted ... ok (2 attempts)\n"},
      {"a flaky case, one at a time",
       false,
       false,
       {attempt(case_outcome::failed, 1), attempt(case_outcome::passed, 2, true)},
       "test stdin_body_accepted ... FAILED (attempt 1)\n"
       "test stdin_body_accepted ... ok (flaky: passed on attempt 2)\n"},
      {"a flaky case that fails, in parallel",
       false,
       true,
       {attempt(case_outcome::failed, 1), attempt(case_outcome::failed_with_message, 2, true)},
       "test stdin_body_accepted ... FAILED (attempt 1)\n"
       "test stdin_body_accepted ... FAILED (flaky: passed on attempt 2)\n"},
      {"terse",
       true,
       false,
       {attempt(case_outcome::failed, 1), attempt(case_outcome::passed, 2, true)},
       "stdin_body_accepted --- FAILED (attempt 1)\n"
       "stdin_body_accepted --- ok (flaky: passed on attempt 2)\n"},
  };
  for (const sample& entry : samples) {
    SCOPED_TRACE(entry.what);
    std::string text;
    console_writer writer(into(text), settings_with([&](console_settings& s) {
                            s.terse = entry.terse;
                            s.parallel = entry.parallel;
                          }));
    ASSERT_TRUE(writer.case_start(planned(stdin_case)));
    // Attempts before the last go to case_attempt and the last to case_result. Written as i + 1 <
    // size because size() - 1 would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < entry.attempts.size(); ++i) {
      ASSERT_TRUE(writer.case_attempt(entry.attempts[i]));
    }
    ASSERT_TRUE(writer.case_result(entry.attempts.back()));
    EXPECT_EQ(text, entry.lines);
  }
}

TEST(console_writer, a_failed_case_shows_each_attempt_s_output_and_its_name_once) {
  std::string text;
  console_writer writer(into(text), console_settings{});
  run_summary summary = summary_of(2, 1, 1);
  // The fourth field is the attempt number, which the block's heading shows. A name is left out
  // when the entry just before it has the same one, so the attempts of a case must stand next to
  // each other in the list to be named once.
  summary.failures.push_back({stdin_case, "first\n", std::nullopt, 1});
  summary.failures.push_back({stdin_case, "second\n", std::nullopt, 2});
  ASSERT_TRUE(writer.run_end(summary));
  EXPECT_EQ(text,
            "\nfailures:\n"
            "\n---- stdin_body_accepted stdout (attempt 1) ----\nfirst\n"
            "\n---- stdin_body_accepted stdout (attempt 2) ----\nsecond\n"
            "\n"
            "\nfailures:\n"
            "    stdin_body_accepted\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n\n");
}

// The section depends on the list alone, not on `show_output` or the failed count, so it appears
// in a green run too.
TEST(console_writer, a_flaky_pass_shows_its_failed_attempts_in_a_section_of_its_own) {
  // A green run: the one case shows both of its failed attempts, listed once.
  run_summary green = summary_of(2, 2, 0);
  green.flaky_passes.push_back({stdin_case, "first\n", std::nullopt, 1});
  // Has no output, only a message, so its block is the note and one newline, and the next heading
  // follows with no empty line between.
  green.flaky_passes.push_back({stdin_case, "", "the launch hung", 2});
  green.flaky_passes.push_back({message_case, "other\n", std::nullopt, 1});
  const std::string flaky_section =
      "\nflaky passes:\n"
      "\n---- stdin_body_accepted stdout (attempt 1) ----\nfirst\n"
      "\n---- stdin_body_accepted stdout (attempt 2) ----\nnote: the launch hung\n"
      "---- message_file_body_accepted stdout (attempt 1) ----\nother\n"
      "\n"
      "\nflaky passes:\n"
      "    message_file_body_accepted\n"
      "    stdin_body_accepted\n";
  // With a failed case too, the failures stay last before the summary and hold only theirs.
  run_summary red = green;
  // The copy keeps the two passes and their flaky attempts, so the total becomes 3 with the added
  // failure.
  red.total = 3;
  red.failed_count = 1;
  red.failures.push_back({positional_case, "broke\n", std::nullopt});
  struct sample {
    const char* what;
    // A reference is enough, as `green` and `red` outlive the samples.
    const run_summary& summary;
    std::string text;
  };
  const sample samples[] = {
      {"a green run", green,
       flaky_section +
           "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in 0.84s\n\n"},
      {"a run with a failure", red,
       flaky_section +
           "\nfailures:\n"
           "\n---- positional_mangled_body_rejected stdout ----\nbroke\n"
           "\n"
           "\nfailures:\n"
           "    positional_mangled_body_rejected\n"
           "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in 0.84s\n\n"},
  };
  for (const sample& entry : samples) {
    // Both layouts must give the same text here: these summaries hold no time-limit failures, the
    // one kind of section that differs between them.
    for (const bool terse : {false, true}) {
      SCOPED_TRACE(std::string(entry.what) + (terse ? ", terse" : ", pretty"));
      std::string text;
      console_writer writer(into(text),
                            settings_with([&](console_settings& s) { s.terse = terse; }));
      ASSERT_TRUE(writer.run_end(entry.summary));
      EXPECT_EQ(text, entry.text);
    }
  }
}

}  // namespace
}  // namespace docket
