// The built intake suite run as a black box: its exit statuses and the exact bytes it writes,
// against the real vell and against the stand-in tool, one case at a time and in parallel. What
// it must report for each case is taken from the declared cases (the same object library is
// linked here): their names, and how each ends when run in this process against the same tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/filesystem.h"
#include "os/testing/environment_change.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_declaration.h"
#include "support/launch.h"
#include "support/temporary_home.h"
#include "testing/program_runs.h"
#include "testing/scratch_folder.h"

namespace intake {
namespace {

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
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  const auto run = intake_testing::run_to_end(launch);
  return {run.exit_code(), run.out, run.err};
}

/// Masks what differs from run to run: thread ids and the elapsed time.
std::string masked(const std::string& text) {
  const std::regex thread_id(R"(\(\d+\) panicked)");
  const std::regex elapsed(R"(finished in \d+\.\d\ds)");
  return std::regex_replace(std::regex_replace(text, thread_id, "(TID) panicked"), elapsed,
                            "finished in T");
}

/// Sets the stand-in's variables in this process, which the suite inherits, for the object's
/// lifetime: the cases run here and in the suite see the same tool.
class stand_in_tool {
 public:
  explicit stand_in_tool(std::vector<os::environment_variable> variables)
      : variables_(std::move(variables)) {
    variables_.push_back({"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH});
    for (const auto& variable : variables_) {
      intake_testing::set_variable(variable.name, variable.value);
    }
    // The cases run here take the settings the suite would read at start.
    intake::use_suite_settings(*intake::read_suite_settings(docket::settings_reader()));
  }
  ~stand_in_tool() {
    for (const auto& variable : variables_) {
      intake_testing::set_variable(variable.name, std::nullopt);
    }
    intake::use_suite_settings({});
  }
  stand_in_tool(const stand_in_tool&) = delete;
  stand_in_tool& operator=(const stand_in_tool&) = delete;

  const std::vector<os::environment_variable>& variables() const { return variables_; }

 private:
  std::vector<os::environment_variable> variables_;
};

/// The note that only a process's first abort report carries.
const std::string backtrace_note =
    "note: run with `DOCKET_BACKTRACE=1` environment variable to display a backtrace\n";

/// A declared case run in this process, on a thread named after it as the suite's workers are:
/// its abort report as the suite captures it (thread id masked, without the one-time note), or
/// nothing when it passed. The expectations of the runs below are made of these, case by case.
std::optional<std::string> report_of(const docket::case_record& record) {
  const std::string own_name = docket::current_thread_name();
  docket::set_current_thread_name(std::string(record.name));
  const auto captured = std::make_shared<docket::capture_buffer>();
  std::optional<std::string> report;
  {
    const docket::capture_scope capture(captured);
    try {
      EXPECT_TRUE(record.entry().ok()) << record.name;
    } catch (const docket::abort_signal&) {
      report = masked(captured->copy());
    }
  }
  docket::set_current_thread_name(own_name);
  if (report && report->ends_with(backtrace_note)) {
    report->resize(report->size() - backtrace_note.size());
  }
  return report;
}

/// "N test" or "N tests".
std::string count_of(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

TEST(intake_suite, passes_against_vell_one_at_a_time_and_in_parallel) {
  const auto cases = docket::declared_cases();
  for (const std::string& threads :
       {std::string("1"), std::string("2"), std::to_string(cases.size())}) {
    const suite_run run = run_suite({"--test-threads", threads});
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const docket::case_record& record : cases) {
      EXPECT_NE(run.out.find("test " + std::string(record.name) + " ... ok\n"), std::string::npos)
          << run.out;
    }
    EXPECT_NE(
        run.out.find("\ntest result: ok. " + std::to_string(cases.size()) +
                     " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "),
        std::string::npos)
        << run.out;
  }
}

TEST(intake_suite, a_slip_of_a_name_stops_the_suite_before_any_case_naming_both_spellings) {
  struct sample {
    std::string_view variable;
    std::string_view known;
    bool letter_case_only = false;  ///< the variable itself where names ignore letter case
  };
  // Of the suite's names and of the runner's.
  const sample samples[] = {
      {"INTAKE_TOOL_VELL", "INTAKE_TOOL_vell", true},
      {"docket_threads", "DOCKET_THREADS", true},
      {"INTAKE_TOOL_vel", "INTAKE_TOOL_vell"},
      {"INTAKE_KEEP_HOME", "INTAKE_KEEP_HOMES"},
      {"INTAKE_LAUNCH_TIMEOUTS", "INTAKE_LAUNCH_TIMEOUT"},
      {"DOCKET_JUNIT", "DOCKET_JUNIT_FILE"},
      {"DOCKET_RETRYS", "DOCKET_RETRIES"},
  };
  for (const sample& entry : samples) {
    const std::string variable(entry.variable);
    const suite_run run = run_suite({"--list"}, {{variable, "/nonexistent"}});
#ifdef _WIN32
    if (entry.letter_case_only) {
      // Names ignore letter case: it is the variable itself, which a listing does not use.
      EXPECT_EQ(run.status, 0u) << variable << run.err;
      continue;
    }
#endif
    EXPECT_EQ(run.status, 101u) << variable;
    EXPECT_EQ(run.out, "") << variable;
    EXPECT_NE(run.err.find(variable + " is `/nonexistent`, should be spelled " +
                           std::string(entry.known) + ", the name that is read.\n"),
              std::string::npos)
        << run.err;
  }
  // Another tool's variable is that tool's: the listing goes on.
  const suite_run other_tool = run_suite({"--list"}, {{"INTAKE_TOOL_torv", "x"}});
  EXPECT_EQ(other_tool.status, 0u) << other_tool.err;
  EXPECT_EQ(other_tool.err, "");
}

/// Runs `program` with `arguments` from the search path's usual folders; whether it succeeded.
bool run_command(const std::string& program, std::vector<std::string> arguments) {
  launch_description launch;
  launch.program = program;
  launch.arguments = std::move(arguments);
  const auto done = run_to_completion(launch);
  return done.ok() && done->status.success();
}

/// A folder that no folder can be made in while this lives: read-only by its mode and, for the
/// superuser, whom the mode does not stop, immutable (chattr +i). Undone when this goes, so
/// that the scratch folder holding it can be removed.
class unwritable_folder {
 public:
  explicit unwritable_folder(std::string path) : path_(std::move(path)) {
    (void)os::create_directory(path_);
    (void)run_command("chmod", {"0555", path_});
    if (can_make_a_folder_in()) immutable_ = run_command("chattr", {"+i", path_});
  }
  ~unwritable_folder() {
    if (immutable_) (void)run_command("chattr", {"-i", path_});
    (void)run_command("chmod", {"0755", path_});
  }
  unwritable_folder(const unwritable_folder&) = delete;
  unwritable_folder& operator=(const unwritable_folder&) = delete;

  const std::string& path() const { return path_; }
  bool can_make_a_folder_in() const {
    const std::string probe = os::join_path(path_, "probe");
    if (!os::create_directory(probe)) return false;
    (void)os::remove_tree(probe);
    return true;
  }

 private:
  std::string path_;
  bool immutable_ = false;
};

TEST(intake_suite, an_unusable_tmpdir_fails_each_case_as_a_setup_step_naming_tmpdir) {
#ifdef _WIN32
  GTEST_SKIP() << "TMPDIR names the temporary folder on POSIX only";
#else
  const intake_testing::scratch_folder scratch;
  const std::string file = scratch.at("a-file");
  ASSERT_TRUE(os::write_file(file, "not a folder").ok());
  const unwritable_folder read_only(scratch.at("read-only"));
  if (read_only.can_make_a_folder_in()) {
    GTEST_SKIP() << "neither the mode nor chattr +i keeps folders out of " << read_only.path();
  }
  const auto cases = docket::declared_cases();
  for (const std::string& folder : {std::string("/nonexistent"), file, read_only.path()}) {
    SCOPED_TRACE(folder);
    const suite_run run = run_suite({"--test-threads", "1"}, {{"TMPDIR", folder}});
    EXPECT_EQ(run.status, 101u);
    for (const docket::case_record& record : cases) {
      EXPECT_NE(run.out.find("test " + std::string(record.name) + " ... FAILED\n"),
                std::string::npos)
          << run.out;
    }
    // Each case's failure: the setup step's text, TMPDIR, and a path in the folder.
    const std::string named = std::string(docket::unexpected_error_text) + ": os_error { code: ";
    const std::string told = "no temporary home can be made in the folder TMPDIR names: ";
    const std::string path = "path: \"" + folder + "/.tmp";
    std::size_t failures = 0;
    for (std::size_t at = run.out.find(told); at != std::string::npos;
         at = run.out.find(told, at + 1)) {
      const std::size_t line_start = run.out.rfind('\n', at) + 1;
      const std::size_t line_end = run.out.find('\n', at);
      const std::string line = run.out.substr(line_start, line_end - line_start);
      EXPECT_EQ(line.rfind(named, 0), 0u) << line;
      EXPECT_NE(line.find(path), std::string::npos) << line;
      ++failures;
    }
    EXPECT_EQ(failures, cases.size()) << run.out;
  }
#endif
}

TEST(intake_suite, failing_tool_reports_every_case_in_table_order_when_sequential) {
  const stand_in_tool tool({{"FAKE_TOOL_EXIT", "2"}, {"FAKE_TOOL_STDERR", "bad\\nbody"}});
  const auto cases = docket::declared_cases();
  std::string results;
  std::string reports;
  std::string failed_names;
  std::size_t failed = 0;
  for (const docket::case_record& record : cases) {
    const std::string name(record.name);
    const std::optional<std::string> report = report_of(record);
    results += "test " + name + (report ? " ... FAILED\n" : " ... ok\n");
    if (!report) continue;
    reports +=
        "---- " + name + " stdout ----\n" + *report + (failed == 0 ? backtrace_note : "") + "\n";
    failed_names += "    " + name + "\n";
    ++failed;
  }
  ASSERT_GT(failed, 0u) << "no case fails against a tool that exits 2";

  const suite_run run = run_suite({"--test-threads", "1"}, tool.variables());
  EXPECT_EQ(run.status, 101u);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(masked(run.out),
            "\nrunning " + count_of(cases.size(), "test") + "\n" + results + "\nfailures:\n\n" +
                reports + "\nfailures:\n" + failed_names + "\ntest result: FAILED. " +
                std::to_string(cases.size() - failed) + " passed; " + std::to_string(failed) +
                " failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n");
}

TEST(intake_suite, failing_tool_in_parallel_fails_every_case_with_one_note) {
  // Exit 0 with the marker on standard output only: a case that looks for it on standard error
  // misses it, a case that expects a rejection sees a success.
  const stand_in_tool tool(
      std::vector<os::environment_variable>{{"FAKE_TOOL_STDOUT", "NEW-ALARM-SCHEDULED"}});
  const auto cases = docket::declared_cases();
  std::vector<std::string> expected_reports;
  for (const docket::case_record& record : cases) {
    if (auto report = report_of(record)) {
      expected_reports.push_back("---- " + std::string(record.name) + " stdout ----\n" + *report);
    }
  }
  ASSERT_FALSE(expected_reports.empty()) << "no case fails against this tool";

  const suite_run run =
      run_suite({"--test-threads", std::to_string(cases.size()), "-q"}, tool.variables());
  EXPECT_EQ(run.status, 101u);
  const std::string out = masked(run.out);
  for (const std::string& report : expected_reports) {
    EXPECT_NE(out.find(report), std::string::npos) << report << "\nnot in\n" << out;
  }
  std::size_t notes = 0;
  for (std::size_t at = out.find(backtrace_note); at != std::string::npos;
       at = out.find(backtrace_note, at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 1u) << out;
  EXPECT_NE(
      out.find("test result: FAILED. " + std::to_string(cases.size() - expected_reports.size()) +
               " passed; " + std::to_string(expected_reports.size()) + " failed;"),
      std::string::npos)
      << out;
}

TEST(intake_suite, command_line_outcomes_and_their_bytes) {
  const suite_run help = run_suite({"--help", "--color", "purple"});
  EXPECT_EQ(help.status, 0u);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(
      help.out.rfind(
          std::string("Usage: ") + INTAKE_SUITE_PATH + " [OPTIONS] [FILTERS...]\n\nOptions:\n", 0),
      0u)
      << help.out;

  const suite_run bogus = run_suite({"--bogus", "--help"});
  EXPECT_EQ(bogus.status, 101u);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "error: Unrecognized option: 'bogus'\n");

  const suite_run gated = run_suite({"--format", "json"});
  EXPECT_EQ(gated.status, 101u);
  EXPECT_EQ(gated.err,
            "error: The \"json\" format is only accepted on the preview compiler with -Z "
            "unstable-options\n");

  const suite_run threads = run_suite({}, {{"DOCKET_THREADS", "four"}});
  EXPECT_EQ(threads.status, 101u);
  EXPECT_EQ(threads.out, "");
  EXPECT_NE(threads.err.find("thread 'main' ("), std::string::npos) << threads.err;
  EXPECT_NE(threads.err.find("\nDOCKET_THREADS is `four`, should be a positive integer.\n"),
            std::string::npos)
      << threads.err;
}

TEST(intake_suite, logfile_warning_has_no_line_end_and_the_log_gets_the_listing) {
  auto scratch = temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(scratch.ok());
  const std::string log = os::join_path(scratch->path(), "results.log");
  std::string listing;
  std::string logged;
  std::size_t matching = 0;
  for (const docket::case_record& record : docket::declared_cases()) {
    if (record.name.find("stdin") == std::string_view::npos) continue;
    listing += std::string(record.name) + ": test\n";
    logged += "test " + std::string(record.name) + "\n";
    ++matching;
  }
  const suite_run listed = run_suite({"--logfile", log, "--list", "stdin"});
  EXPECT_EQ(listed.status, 0u);
  EXPECT_EQ(listed.out, "warning: `--logfile` is deprecated" + listing + "\n" +
                            count_of(matching, "test") + ", 0 benchmarks\n");
  auto written = os::read_file(log);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, logged);

  const std::string one = "stdin_body_accepted";
  ASSERT_TRUE(std::any_of(docket::declared_cases().begin(), docket::declared_cases().end(),
                          [&](const docket::case_record& record) { return record.name == one; }))
      << "no declared case " << one << " to run alone";
  const suite_run ran = run_suite({"--logfile", log, "--exact", one});
  EXPECT_EQ(ran.status, 0u);
  EXPECT_EQ(ran.out.rfind("warning: `--logfile` is deprecated\nrunning 1 test\n", 0), 0u)
      << ran.out;
  written = os::read_file(log);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, "ok " + one + "\n");
}

}  // namespace
}  // namespace intake
