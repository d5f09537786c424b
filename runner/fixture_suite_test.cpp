// Black-box tests of the runner: the fixture suite is started as a child process with
// many option sets, and its standard output, standard error and exit status are checked.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/process.h"
#include "os/random.h"
#include "runner/testing/fixture_runs.h"
#include "testing/scratch_folder.h"

namespace {

using fixture_runs::base_environment;
using fixture_runs::finished_run;
using fixture_runs::fixture_path;
using fixture_runs::output_mode;
using fixture_runs::run_fixture;
using fixture_runs::run_program;

/// Hides what changes from run to run: elapsed times, thread ids, source positions.
std::string masked(std::string text) {
  // The pattern takes exactly two decimals and the unit, so "finished in 0.03s" becomes "finished
  // in T". A time printed in another shape stays as it is and fails the comparison.
  text = std::regex_replace(text, std::regex(R"(finished in \d+\.\d\ds)"), "finished in T");
  // The opening quote belongs to the match and is put back, so the thread's name before it is
  // still compared. For example "' (71) panicked at a.cpp:13:4:" becomes "' (TID) panicked at
  // SOURCE:". Excluding the newline keeps a match within one line.
  text = std::regex_replace(text, std::regex(R"(' \(\d+\) panicked at [^\n]*:\d+:\d+:)"),
                            "' (TID) panicked at SOURCE:");
  return text;
}

// An empty part is found in every text, which lets a sample leave its extra text empty.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* backtrace_note =
    "note: run with `DOCKET_BACKTRACE=1` environment variable to display a backtrace\n";

// Compares the complete output of a listing, so a missing blank line or a wrong plural fails as
// well.
TEST(fixture_suite, listings) {
  struct sample {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // The whole table in the order it is listed, by name: 14 tests and one benchmark. The "filtered
  // out" counts in the other tests come from this total of 15, so adding a case to the fixture
  // changes them too.
  const std::string all =
      "aborts_with_other_payload: test\naborts_with_text: test\nbench_counting: benchmark\n"
      "expects_abort_but_passes: test\nexpects_abort_with_text: test\n"
      "expects_abort_with_text_but_other: test\nexpects_text_but_gets_payload: test\n"
      "ignored_plain: test\nignored_with_note: test\npasses_quietly: test\n"
      "prints_and_passes: test\nreturns_failure_text: test\nstarts_printing_thread: test\n"
      "takes_a_while: test\nthrows_foreign_exception: test\n";
  // The blank line before the counts follows listed names; with none listed, the counts stand
  // alone. The terse form leaves the counts out, and a junit listing reads like the plain one. The
  // last sample shows that an exact filter wants the full name, since "passes" is only part of
  // one.
  const sample samples[] = {
      {{"--list"}, all + "\n14 tests, 1 benchmark\n"},
      {{"--list", "--format", "terse", "quietly"}, "passes_quietly: test\n"},
      {{"-Zunstable-options", "--format", "junit", "--list", "--exact", "passes_quietly"},
       "passes_quietly: test\n\n1 test, 0 benchmarks\n"},
      {{"--list", "--ignored"},
       "ignored_plain: test\nignored_with_note: test\n\n2 tests, 0 benchmarks\n"},
      {{"--list", "--exact", "passes"}, "0 tests, 0 benchmarks\n"},
  };
  for (const sample& s : samples) {
    finished_run run = run_fixture(s.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, s.expected);
    EXPECT_EQ(run.err, "");
  }
}

// The filters are given out of order on purpose: the report follows the order of the names, not of
// the command line. Three of the 15 cases are selected, hence 12 filtered out.
TEST(fixture_suite, sequential_pretty_run_as_written) {
  finished_run run = run_fixture({"--test-threads", "1", "--color", "never", "--exact",
                                  "passes_quietly", "aborts_with_text", "prints_and_passes"});
  EXPECT_EQ(run.status, 101);
  // Even the abort's message stays off standard error, because it is captured with the case's
  // output and shown in the failures section.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(masked(run.out),
            std::string("\nrunning 3 tests\n"
                        "test aborts_with_text ... FAILED\n"
                        "test passes_quietly ... ok\n"
                        "test prints_and_passes ... ok\n"
                        "\nfailures:\n\n"
                        "---- aborts_with_text stdout ----\n"
                        "before the abort\n"
                        "\nthread 'aborts_with_text' (TID) panicked at SOURCE:\n"
                        "the fixture aborted\n") +
                backtrace_note +
                "\n\nfailures:\n    aborts_with_text\n"
                "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; "
                "12 filtered out; finished in T\n\n");
}

// Each case runs in a process of its own, so the exit status speaks for that case alone. Status
// 101 stands for a failed case, while an ignored one leaves the status at 0.
TEST(fixture_suite, outcome_of_each_kind_of_case) {
  struct sample {
    std::string name;
    std::string result_line;  ///< what follows the name on the result line
    int status;
    std::string also;  ///< further text the output must hold
  };
  // Where the failing case printed nothing, the first "failures:" heading is followed directly by
  // the second, with no output section between them. The sample for the other payload stops at the
  // opening parenthesis because a varying thread id comes next and this output is not masked.
  const sample samples[] = {
      {"passes_quietly", " ... ok", 0, ""},
      {"returns_failure_text", " ... FAILED", 101,
       "\nfailures:\n\nfailures:\n    returns_failure_text\n"},
      {"aborts_with_other_payload", " ... FAILED", 101,
       "---- aborts_with_other_payload stdout ----\n\nthread 'aborts_with_other_payload' ("},
      {"throws_foreign_exception", " ... FAILED", 101, "foreign failure\n"},
      {"expects_abort_but_passes", " - should panic ... FAILED", 101,
       "note: test did not panic as expected at runner/testing/fixture_suite.cpp:13:4\n"},
      {"expects_abort_with_text", " - should panic ... ok", 0, ""},
      {"expects_abort_with_text_but_other", " - should panic ... FAILED", 101,
       "note: panic did not contain expected string\n      panic message: \"only hay\"\n"
       " expected substring: \"needle\"\n"},
      {"expects_text_but_gets_payload", " - should panic ... FAILED", 101,
       "note: expected panic with string value,\n found non-string value: `"},
      {"ignored_plain", " ... ignored", 0, "0 passed; 0 failed; 1 ignored"},
      {"ignored_with_note", " ... ignored, needs a network", 0, ""},
      {"bench_counting", " ... ok", 0, ""},  // without --bench a benchmark runs once as a test
  };
  for (const sample& s : samples) {
    finished_run run = run_fixture({"--test-threads", "1", "--color", "never", "--exact", s.name});
    EXPECT_EQ(run.status, s.status) << s.name;
    // The closing newline pins the end of the result line. Without it " ... ignored" would also
    // accept " ... ignored, needs a network".
    EXPECT_TRUE(contains(run.out, "test " + s.name + s.result_line + "\n")) << s.name << ":\n"
                                                                            << run.out;
    EXPECT_TRUE(contains(run.out, s.also)) << s.name << ":\n" << run.out;
    EXPECT_EQ(run.err, "") << s.name;
  }
}

// Runs the printing cases once with capture and once without, to see where their text ends up.
TEST(fixture_suite, captured_output_and_no_capture) {
  finished_run shown = run_fixture({"--test-threads", "1", "--color", "never", "--show-output",
                                    "--exact", "prints_and_passes", "starts_printing_thread"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  // With --show-output the output of passing cases is printed too. C streams and C++ streams
  // arrive in one text in the order written, and what a helper thread prints is credited to the
  // case that started it.
  EXPECT_TRUE(contains(shown.out,
                       "\nsuccesses:\n\n---- prints_and_passes stdout ----\n"
                       "out line\nerr line\ncout line\n\n"
                       "---- starts_printing_thread stdout ----\nfrom a helper thread\n\n"
                       "\nsuccesses:\n    prints_and_passes\n    starts_printing_thread\n"))
      << shown.out;

  // Without capture the case writes straight into the report. On one thread the name is printed
  // before the case runs, so its text lands between "... " and "ok".
  finished_run direct = run_fixture({"--test-threads", "1", "--color", "never", "--no-capture",
                                     "--exact", "prints_and_passes", "aborts_with_text"});
  EXPECT_EQ(direct.status, 101);
  EXPECT_TRUE(contains(direct.out, "test prints_and_passes ... out line\ncout line\nok\n"))
      << direct.out;
  // Nothing was captured, so the failures section has no output to show and goes straight on to
  // the list of names.
  EXPECT_TRUE(contains(direct.out, "\nfailures:\n\nfailures:\n    aborts_with_text\n"));
  EXPECT_TRUE(contains(direct.err, "err line\n"));
  EXPECT_TRUE(
      contains(masked(direct.err),
               "\nthread 'aborts_with_text' (TID) panicked at SOURCE:\nthe fixture aborted\n"))
      << direct.err;
}

// One worker makes the order of the result lines the order in which the cases started. Neither
// expected order is alphabetical, so a run that ignored the seed would fail both samples. The
// short sleep only keeps the slow case quick.
TEST(fixture_suite, shuffled_order_follows_the_seed) {
  // Orders from the reference computation described in shuffle_test.cpp.
  struct sample {
    std::string seed;
    std::vector<std::string> order;
  };
  const sample samples[] = {
      {"1", {"takes_a_while", "passes_quietly", "prints_and_passes"}},
      {"42", {"takes_a_while", "prints_and_passes", "passes_quietly"}},
  };
  for (const sample& s : samples) {
    finished_run run =
        run_fixture({"-Zunstable-options", "--shuffle-seed", s.seed, "--test-threads", "1",
                     "--exact", "passes_quietly", "prints_and_passes", "takes_a_while"},
                    {{"FIXTURE_SLEEP_MS", "1"}});
    EXPECT_EQ(run.status, 0);
    // The heading and all result lines are joined into one text, so a single search checks both
    // their order and that nothing stands between them.
    std::string expected = "\nrunning 3 tests (shuffle seed: " + s.seed + ")\n";
    for (const std::string& name : s.order) expected += "test " + name + " ... ok\n";
    EXPECT_TRUE(contains(run.out, expected)) << run.out;
  }
}

// Checks that no further case starts after a failure, first with one worker and then with two.
TEST(fixture_suite, fail_fast_stops_starting_cases) {
  finished_run sequential =
      run_fixture({"-Zunstable-options", "--fail-fast", "--test-threads", "1", "--color", "never",
                   "--exact", "aborts_with_text", "passes_quietly", "prints_and_passes"});
  EXPECT_EQ(sequential.status, 101);
  // The aborting case comes first by name, so the other two are still waiting when it fails. They
  // do not count as filtered out: that number stays at 12, which is 15 less the 3 selected.
  EXPECT_TRUE(contains(sequential.out, "\nrunning 3 tests\ntest aborts_with_text ... FAILED\n"));
  EXPECT_FALSE(contains(sequential.out, "test passes_quietly"));
  EXPECT_TRUE(
      contains(sequential.out, "0 passed; 1 failed; 0 ignored; 0 measured; 12 filtered out"));

  // In parallel the slow case is abandoned: the process ends without waiting for it.
  const auto begin = std::chrono::steady_clock::now();
  // Two workers let the slow case start beside the one that aborts.
  finished_run parallel = run_fixture({"-Zunstable-options", "--fail-fast", "--test-threads", "2",
                                       "--exact", "aborts_with_text", "takes_a_while"},
                                      {{"FIXTURE_SLEEP_MS", "20000"}});
  // The slow case sleeps for 20 seconds, so a runner that waited for it could not finish within
  // 10. The wide gap leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(parallel.status, 101);
  // The abandoned case gets no result line at all, and the totals below count only the failure.
  EXPECT_FALSE(contains(parallel.out, "takes_a_while ..."));
  EXPECT_TRUE(contains(parallel.out, "0 passed; 1 failed;"));
}

// With four workers the cases may finish in any order, so each line is looked for on its own. The
// name and result must still be unbroken on one line.
TEST(fixture_suite, parallel_run_reports_every_case) {
  finished_run run =
      run_fixture({"--test-threads", "4", "--color", "never", "--exact", "passes_quietly",
                   "prints_and_passes", "starts_printing_thread", "takes_a_while"});
  EXPECT_EQ(run.status, 0);
  for (const char* name :
       {"passes_quietly", "prints_and_passes", "starts_printing_thread", "takes_a_while"}) {
    EXPECT_TRUE(contains(run.out, std::string("test ") + name + " ... ok\n")) << name;
  }
  EXPECT_TRUE(contains(
      run.out, "test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"));
}

TEST(fixture_suite, benchmark_mode_and_time_limits) {
  // With --bench the roles turn round: the 14 ordinary cases are reported as ignored and only the
  // benchmark is measured. No filter is given, so nothing is filtered out.
  finished_run bench = run_fixture({"--bench", "--color", "never"});
  EXPECT_EQ(bench.status, 0);
  EXPECT_TRUE(contains(bench.out, "test bench_counting ... bench: ")) << bench.out;
  EXPECT_TRUE(contains(bench.out, " ns/iter (+/- "));
  EXPECT_TRUE(contains(bench.out, "0 passed; 0 failed; 14 ignored; 1 measured; 0 filtered out"));

  // The limits are a warning at 10 ms and a critical limit at 20 ms. The sleep of 60 ms is past
  // both, yet well under the default critical limit of 1000 ms for integration cases, so the
  // failure below also proves that the variable was read.
  const std::vector<os::environment_variable> slow = {{"DOCKET_TIME_INTEGRATION", "10,20"},
                                                      {"FIXTURE_SLEEP_MS", "60"}};
  finished_run enforced = run_fixture(
      {"-Zunstable-options", "--ensure-time", "--color", "never", "--exact", "takes_a_while"},
      slow);
  EXPECT_EQ(enforced.status, 101);
  // Only the start of the time is compared, as its later digits vary.
  EXPECT_TRUE(contains(enforced.out, "test takes_a_while ... FAILED (time limit exceeded) <0."))
      << enforced.out;

  // The same case under the same limits passes here: --report-time prints the time, and only
  // --ensure-time turns an excess into a failure.
  finished_run reported = run_fixture(
      {"-Zunstable-options", "--report-time", "--color", "never", "--exact", "takes_a_while"},
      slow);
  EXPECT_EQ(reported.status, 0);
  EXPECT_TRUE(contains(reported.out, "test takes_a_while ... ok <0.")) << reported.out;
}

// Builds a name from the clock's tick count and creates no file. The check is an EXPECT because a
// fatal assertion returns without a value, which a function returning a string does not allow.
std::string temporary_file_name() {
  auto dir = intake_testing::temporary_folder();
  EXPECT_TRUE(dir.ok());
  return os::join_path(
      dir.value(), "fixture_suite_log_" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                       ".txt");
}

TEST(fixture_suite, result_log_holds_one_line_per_result) {
  const std::string path = temporary_file_name();
  finished_run run =
      run_fixture({"--logfile", path, "--test-threads", "1", "--exact", "expects_abort_but_passes",
                   "ignored_with_note", "passes_quietly", "returns_failure_text"});
  EXPECT_EQ(run.status, 101);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // warning has no newline of its own; the one after it is the newline that opens the report.
  EXPECT_EQ(run.out.rfind("warning: `--logfile` is deprecated\nrunning 4 tests\n", 0), 0u)
      << run.out;
  auto written = os::read_file(path);
  ASSERT_TRUE(written.ok());
  // A log line holds the outcome, a message if there is one, and the case's name last.
  EXPECT_EQ(written.value(),
            "failed: test did not panic as expected at runner/testing/fixture_suite.cpp:13:4 "
            "expects_abort_but_passes\n"
            "ignored: needs a network ignored_with_note\n"
            "ok passes_quietly\n"
            "failed returns_failure_text\n");

  // The same path is used again on purpose. Only the new line is expected below, so a second
  // process must replace the old log rather than add to it.
  finished_run listed = run_fixture({"--logfile", path, "--list", "--exact", "passes_quietly"});
  EXPECT_EQ(listed.status, 0);
  written = os::read_file(path);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value(), "test passes_quietly\n");
  (void)os::remove_file(path);
}

TEST(fixture_suite, io_errors_end_the_run_with_status_101) {
  // The wording speaks of listing even when cases are run, so both kinds of call share this
  // prefix.
  const std::string prefix = "error: io error when listing tests: ";
  // The first part of the path is a name that was never created, so the folders above the log do
  // not exist and opening it fails.
  const std::string missing_dir = os::join_path(os::join_path(temporary_file_name(), "no"), "log");

  finished_run no_log = run_fixture({"--logfile", missing_dir, "passes_quietly"});
  EXPECT_EQ(no_log.status, 101);
  // The warning is already out when the log is opened, but the report has not begun, so not even a
  // newline follows.
  EXPECT_EQ(no_log.out, "warning: `--logfile` is deprecated");
  EXPECT_EQ(no_log.err.rfind(prefix, 0), 0u) << no_log.err;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"passes_quietly"}, std::vector<std::string>{"--list"}}) {
    // A run that wrote everything before the test closed the pipe never saw it closed: such a
    // run proves nothing, so it is tried again. A runner that ignores failed writes fails every
    // try.
    finished_run closed = run_fixture(arguments, {}, output_mode::closed_early);
    // At most 20 runs in all, the first included. Only a run with status 0 and silent standard
    // error is repeated; anything else ends the loop and is judged below.
    for (int tries = 1; tries < 20 && closed.status == 0 && closed.err.empty(); ++tries) {
      closed = run_fixture(arguments, {}, output_mode::closed_early);
    }
    EXPECT_EQ(closed.status, 101);
    EXPECT_EQ(closed.err.rfind(prefix, 0), 0u) << closed.err;
    // The first newline must be the last character, so the error is exactly one line. An empty
    // text would satisfy this too, as both sides wrap to the largest value; the prefix check above
    // excludes that.
    EXPECT_EQ(closed.err.find('\n'), closed.err.size() - 1) << closed.err;
  }
}

TEST(fixture_suite, full_device_is_an_io_error) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device on this system";
#else
  os::child_spec spec;
  spec.program = "/bin/sh";
  // The shell takes the argument after the script as $0, so the fixture's path needs no quoting
  // inside the script. With exec the fixture replaces the shell, and the status seen is its own.
  spec.arguments = {"-c", "exec \"$0\" passes_quietly >/dev/full", fixture_path()};
  spec.environment_overrides = base_environment({});
  finished_run run = run_program(spec, output_mode::piped);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err.rfind("error: io error when listing tests: ", 0), 0u) << run.err;
#endif
}

TEST(fixture_suite, the_result_log_hears_each_event_before_the_report) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device on this system";
#else
  // Every write to the log fails, so the report stops short of what the log could not take.
  finished_run run =
      run_fixture({"--logfile", "/dev/full", "--test-threads", "1", "--exact", "passes_quietly"});
  EXPECT_EQ(run.status, 101);
  // The case's start reaches the console, but its result goes to the log first. That write fails,
  // so the console never gets to print "ok".
  EXPECT_EQ(run.out,
            "warning: `--logfile` is deprecated\nrunning 1 test\ntest passes_quietly ... ");
  EXPECT_EQ(run.err.rfind("error: io error when listing tests: ", 0), 0u) << run.err;

  // In a listing the log also comes first, so no name reaches standard output.
  finished_run listed = run_fixture({"--logfile", "/dev/full", "--list", "passes_quietly"});
  EXPECT_EQ(listed.status, 101);
  EXPECT_EQ(listed.out, "warning: `--logfile` is deprecated");
  EXPECT_EQ(listed.err.rfind("error: io error when listing tests: ", 0), 0u) << listed.err;
#endif
}

// Covers settings refused before any case runs. Standard output must stay empty, so a reader of
// the report never sees half of one.
TEST(fixture_suite, startup_failures) {
  finished_run bogus = run_fixture({"--bogus"});
  EXPECT_EQ(bogus.status, 101);
  EXPECT_EQ(bogus.out, "");
  // A bad option gives one plain error line, whereas a bad environment variable below is reported
  // in the form of an abort on the main thread.
  EXPECT_EQ(bogus.err, "error: Unrecognized option: 'bogus'\n");

  finished_run threads = run_fixture({"passes_quietly"}, {{"DOCKET_THREADS", "0"}});
  EXPECT_EQ(threads.status, 101);
  EXPECT_EQ(threads.out, "");
  EXPECT_EQ(masked(threads.err),
            std::string("\nthread 'main' (TID) panicked at SOURCE:\n"
                        "DOCKET_THREADS is `0`, should be a positive integer.\n") +
                backtrace_note);

  // A variable read while the command line is parsed is refused the same way, before any
  // output.
  finished_run limits = run_fixture({"-Z", "unstable-options", "--report-time", "passes_quietly"},
                                    {{"DOCKET_UNSTABLE", "1"}, {"DOCKET_TIME_DOC", "9"}});
  EXPECT_EQ(limits.status, 101);
  EXPECT_EQ(limits.out, "");
  EXPECT_EQ(masked(limits.err),
            std::string("\nthread 'main' (TID) panicked at SOURCE:\n"
                        "Duration variable DOCKET_TIME_DOC expected to have 2 numbers separated "
                        "by comma, but got 9\n") +
                backtrace_note);

  // Help wins over the invalid colour beside it: the status is 0 and the colour is not complained
  // about.
  finished_run help = run_fixture({"--help", "--color", "purple"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "--list")) << help.out;

#ifndef _WIN32
  // The byte 0xFF never occurs in valid UTF-8, so this argument cannot be read as text.
  finished_run invalid = run_fixture({"passes", "\xff"});
  EXPECT_EQ(invalid.status, 101);
  EXPECT_EQ(invalid.out, "");
  EXPECT_TRUE(contains(masked(invalid.err), "\nthread 'main' (TID) panicked at SOURCE:\n"));
#endif
}

}  // namespace
