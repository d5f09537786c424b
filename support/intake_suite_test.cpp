// The built intake suite run as a black box: its exit statuses and the exact bytes it writes,
// against the real vell and against the stand-in tool, one case at a time and in parallel.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "os/filesystem.h"
#include "support/launch.h"
#include "support/temporary_home.h"

namespace intake {
namespace {

// Launches the built suite as a child process and compares its exit status and output with the
// text expected of it. run_suite collects one run into this struct, masked replaces the parts that
// vary, and abort_position works out from the case source where an abort should be reported, so
// edits to that file do not break the expected text. The runs share no state apart from the log
// file that the last test passes to two of them.
struct suite_run {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
};

/// Runs the suite with `arguments`, the variables in `environment` set for it.
suite_run run_suite(const std::vector<std::string>& arguments,
                    const std::vector<os::environment_variable>& environment = {}) {
  launch_description launch;
  launch.program = INTAKE_SUITE_PATH;
  launch.add_arguments(arguments);
  launch.set_environment("INTAKE_TOOL_vell", INTAKE_VELL_PATH);
  // Applied after the default tool path, so that a test can name INTAKE_TOOL_vell again and have
  // its own value win.
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  auto outcome = run_to_completion(launch);
  EXPECT_TRUE(outcome.ok()) << os::debug_form(outcome.failure());
  // The failure is already recorded above. The empty run has status 0, so the caller's checks go
  // on without touching a missing outcome.
  if (!outcome) return {};
  return {outcome->exit_code(), std::string(outcome->stdout_bytes.view()),
          std::string(outcome->stderr_bytes.view())};
}

/// Masks what differs from run to run: thread ids and the elapsed time.
std::string masked(const std::string& text) {
  // "(4711) panicked" becomes "(TID) panicked" and "finished in 0.03s" becomes "finished in T".
  // The surrounding words are part of the patterns, so other numbers in the output stay as they
  // are and are still compared.
  const std::regex thread_id(R"(\(\d+\) panicked)");
  const std::regex elapsed(R"(finished in \d+\.\d\ds)");
  return std::regex_replace(std::regex_replace(text, thread_id, "(TID) panicked"), elapsed,
                            "finished in T");
}

// The path as the suite prints it in a report. abort_position opens the file through
// INTAKE_CASES_SOURCE instead.
const std::string source_path = INTAKE_CASES_SOURCE_PATH;

/// Where an abort in the case file is reported: ":LINE:COLUMN:" of the `docket::abort_case` call
/// that comes last before the first occurrence of `anchor` in the file. For the column of a call,
/// g++ reports its opening parenthesis and clang its first character.
std::string abort_position(std::string_view anchor) {
  const auto source = os::read_file(INTAKE_CASES_SOURCE);
  if (!source) {
    ADD_FAILURE() << "cannot read the case file: " << os::debug_form(source.failure());
    return "";
  }
  const std::string_view text = *source;
  constexpr std::string_view callee = "docket::abort_case(";
  const auto anchor_at = text.find(anchor);
  const auto call_at =
      anchor_at == std::string_view::npos ? anchor_at : text.rfind(callee, anchor_at);
  if (call_at == std::string_view::npos) {
    ADD_FAILURE() << "no abort_case call before " << anchor << " in the case file";
    return "";
  }
  const auto line_start = text.rfind('\n', call_at) + 1;  // npos + 1 is the file's start
  // Line numbers start at 1, so the count of line ends before the call is one short.
  const auto line = 1 + std::count(text.begin(), text.begin() + call_at, '\n');
#if defined(__clang__)
  const auto column = call_at - line_start + 1;
#else
  // The callee text is 19 characters including its parenthesis. For a call indented by 4 this
  // gives 4 + 19 = 23, the column of the parenthesis counted from 1, where the clang branch gives
  // 5.
  const auto column = call_at - line_start + callee.size();
#endif
  return ":" + std::to_string(line) + ":" + std::to_string(column) + ":";
}

TEST(intake_suite, passes_against_vell_one_at_a_time_and_in_parallel) {
  // One thread runs the cases in sequence, two make them share, and three give each case a thread
  // of its own.
  for (const char* threads : {"1", "2", "3"}) {
    const suite_run run = run_suite({"--test-threads", threads});
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* name : {"message_file_body_accepted", "positional_mangled_body_rejected",
                             "stdin_body_accepted"}) {
      // Each line is looked for separately, since cases that run in parallel may finish in a
      // different order.
      EXPECT_NE(run.out.find(std::string("test ") + name + " ... ok\n"), std::string::npos)
          << run.out;
    }
    EXPECT_NE(run.out.find("\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; "
                           "0 filtered out; finished in "),
              std::string::npos)
        << run.out;
  }
}

TEST(intake_suite, failing_tool_reports_every_case_in_table_order_when_sequential) {
  // Exit 2 fails the two accepted cases on their status. It satisfies the rejected case's first
  // check, which then fails because the text holds neither of its markers.
  const suite_run run =
      run_suite({"--test-threads", "1"}, {{"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                          {"FAKE_TOOL_EXIT", "2"},
                                          {"FAKE_TOOL_STDERR", "bad\\nbody"}});
  EXPECT_EQ(run.status, 101u);
  EXPECT_EQ(run.err, "");
  // Each anchor is a piece of text that belongs to one particular abort call, and its first
  // occurrence in the case file has to follow that call's opening.
  const std::string file_check_at = abort_position("\"expected success; status=\"");
  const std::string positional_check_at = abort_position("\"expected rejection diagnostic");
  const std::string stdin_check_at = abort_position("failed_run_message(");
  const std::string note =
      "note: run with `DOCKET_BACKTRACE=1` environment variable to display a backtrace\n";
  // The note about backtraces follows the first report only. A single thread makes it certain
  // which case that is, so the whole output can be compared byte for byte.
  const std::string expected =
      "\nrunning 3 tests\n"
      "test message_file_body_accepted ... FAILED\n"
      "test positional_mangled_body_rejected ... FAILED\n"
      "test stdin_body_accepted ... FAILED\n"
      "\nfailures:\n\n"
      "---- message_file_body_accepted stdout ----\n"
      "\nthread 'message_file_body_accepted' (TID) panicked at " +
      source_path + file_check_at +
      "\n"
      "expected success; status=ExitStatus(ExitStatus(2)) stderr=bad\nbody\n" +
      note +
      "\n"
      "---- positional_mangled_body_rejected stdout ----\n"
      "\nthread 'positional_mangled_body_rejected' (TID) panicked at " +
      source_path + positional_check_at +
      "\n"
      "expected rejection diagnostic; stderr=bad\nbody\n"
      "\n"
      "---- stdin_body_accepted stdout ----\n"
      "\nthread 'stdin_body_accepted' (TID) panicked at " +
      source_path + stdin_check_at +
      "\n"
      "expected success; status=ExitStatus(ExitStatus(2)) stdout= stderr=bad\nbody\n"
      "\n"
      "\nfailures:\n"
      "    message_file_body_accepted\n"
      "    positional_mangled_body_rejected\n"
      "    stdin_body_accepted\n"
      "\ntest result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in T\n\n";
  // Only the real output is masked, as the expected text already contains the placeholders.
  EXPECT_EQ(masked(run.out), expected);
}

TEST(intake_suite, failing_tool_in_parallel_fails_every_case_with_one_note) {
  const suite_run run = run_suite(
      {"--test-threads", "3", "-q"},
      {{"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH}, {"FAKE_TOOL_STDOUT", "NEW-ALARM-SCHEDULED"}});
  EXPECT_EQ(run.status, 101u);
  // Exit 0 with the marker on standard output only: the two accepted cases miss it on
  // standard error, the rejected case sees a success.
  EXPECT_NE(run.out.find("expected scheduled status; stderr=\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("expected non-zero exit; stderr=\n"), std::string::npos) << run.out;
  // With three threads it is not fixed which case aborts first, so the note is counted and not
  // looked for in a given place.
  std::size_t notes = 0;
  for (std::size_t at = run.out.find("note: run with"); at != std::string::npos;
       at = run.out.find("note: run with", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 1u) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 0 passed; 3 failed;"), std::string::npos);
}

TEST(intake_suite, command_line_outcomes_and_their_bytes) {
  // Help wins over the unknown colour given after it, and the status is 0.
  const suite_run help = run_suite({"--help", "--color", "purple"});
  EXPECT_EQ(help.status, 0u);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(
      help.out.rfind(
          std::string("Usage: ") + INTAKE_SUITE_PATH + " [OPTIONS] [FILTERS...]\n\nOptions:\n", 0),
      0u)
      << help.out;

  // An option that is not recognized is refused even when help is asked for as well.
  const suite_run bogus = run_suite({"--bogus", "--help"});
  EXPECT_EQ(bogus.status, 101u);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "error: Unrecognized option: 'bogus'\n");

  const suite_run gated = run_suite({"--format", "json"});
  EXPECT_EQ(gated.status, 101u);
  EXPECT_EQ(gated.err,
            "error: The \"json\" format is only accepted on the preview compiler with -Z "
            "unstable-options\n");

  // The value is turned down by default_worker_threads. That happens on the main thread outside
  // any case, so the report goes to standard error and nothing has been written to standard output
  // yet.
  const suite_run threads = run_suite({}, {{"DOCKET_THREADS", "four"}});
  EXPECT_EQ(threads.status, 101u);
  EXPECT_EQ(threads.out, "");
  EXPECT_NE(threads.err.find("thread 'main' ("), std::string::npos) << threads.err;
  EXPECT_NE(threads.err.find("\nDOCKET_THREADS is `four`, should be a positive integer.\n"),
            std::string::npos)
      << threads.err;
}

TEST(intake_suite, logfile_warning_has_no_line_end_and_the_log_gets_the_listing) {
  // Used only as a folder to hold the log.
  auto scratch = temporary_home::create();
  ASSERT_TRUE(scratch.ok());
  const std::string log = os::join_path(scratch->path(), "results.log");
  const suite_run listed = run_suite({"--logfile", log, "--list", "stdin"});
  EXPECT_EQ(listed.status, 0u);
  // The first listed name follows the warning directly, on the same line.
  EXPECT_EQ(
      listed.out,
      "warning: `--logfile` is deprecatedstdin_body_accepted: test\n\n1 test, 0 benchmarks\n");
  auto written = os::read_file(log);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, "test stdin_body_accepted\n");

  const suite_run ran = run_suite({"--logfile", log, "--exact", "stdin_body_accepted"});
  EXPECT_EQ(ran.status, 0u);
  // The line end after the warning is the blank line that opens the run's own output.
  EXPECT_EQ(ran.out.rfind("warning: `--logfile` is deprecated\nrunning 1 test\n", 0), 0u)
      << ran.out;
  written = os::read_file(log);
  ASSERT_TRUE(written.ok());
  // The listing written by the first run is gone, so a run replaces the log and does not add to
  // it.
  EXPECT_EQ(*written, "ok stdin_body_accepted\n");
}

}  // namespace
}  // namespace intake
