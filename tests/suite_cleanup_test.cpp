// The built suite interrupted or ended early while its tools hang, and started in an
// environment that is not what it expects: nothing may be left behind, no result may be wrong.
// Every case runs at once, on a worker of its own: how many there are is taken from the declared
// cases (the same object library is linked here).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/children.h"
#include "os/environment.h"
#include "os/filesystem.h"
#include "os/process.h"
#include "os/testing/stop_requests.h"
#include "runner/case_declaration.h"
#include "support/launch.h"
#include "support/suite_settings.h"
#include "support/temporary_home.h"
#include "testing/guarded_child.h"
#include "testing/kept_folders.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"
#include "testing/wait_until.h"

namespace intake {
namespace {

using namespace std::chrono_literals;

/// How many cases the suite declares: each runs on a worker of its own below.
std::size_t case_count() { return docket::declared_cases().size(); }

/// The case count as the `--test-threads` value that gives each case a worker.
std::string one_worker_per_case() { return std::to_string(case_count()); }

/// Whether the suite declares a case of that name.
bool is_declared(std::string_view name) {
  for (const docket::case_record& record : docket::declared_cases()) {
    if (record.name == name) return true;
  }
  return false;
}

#ifndef _WIN32
/// Names the seed of the stop stress test below, so that a failed run replays: its failure
/// message gives the value.
constexpr std::string_view stress_seed_variable = "INTAKE_STOP_STRESS_SEED";

/// The stress test's seed: the variable's when it is set to a number, a fresh one otherwise.
std::uint32_t stress_seed() {
  if (const std::optional<std::string> given = os::get_variable(stress_seed_variable)) {
    try {
      return static_cast<std::uint32_t>(std::stoul(*given));
    } catch (const std::exception&) {
      ADD_FAILURE() << stress_seed_variable << "=" << *given << " is not a number";
    }
  }
  return std::random_device{}();
}
#endif

/// A scratch folder with a temporary directory for the suite's homes and a folder where each
/// fake tool leaves a file named after its process id.
class suite_cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = temporary_home::create(intake::suite_settings_in_use());
    ASSERT_TRUE(made.ok()) << os::debug_form(made.failure());
    scratch.emplace(std::move(*made));
    homes = os::join_path(scratch->path(), "tmp");
    pids = os::join_path(scratch->path(), "pids");
    ASSERT_TRUE(os::create_directory(homes).ok());
    ASSERT_TRUE(os::create_directory(pids).ok());
  }

  /// The suite against the fake tool, its homes in `homes`, with more variables on top.
  os::child_spec suite(std::vector<std::string> arguments,
                       std::vector<os::environment_variable> more = {}) const {
    os::child_spec spec{INTAKE_SUITE_PATH, std::move(arguments), {}};
    spec.environment_overrides = {{"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                  {"TMPDIR", homes},
                                  {"TMP", homes},
                                  {"TEMP", homes},
                                  {"FAKE_TOOL_PID_DIR", pids}};
    for (auto& variable : more) spec.environment_overrides.push_back(std::move(variable));
    return spec;
  }

  /// Starts `spec` with nothing on its standard input, guarded: it is ended when the test is
  /// done with it, however the test returns.
  static std::unique_ptr<intake_testing::guarded_child> start(const os::child_spec& spec) {
    auto started = intake_testing::guarded_child::start(spec);
    EXPECT_TRUE(started.ok()) << os::debug_form(started.failure());
    if (!started) return nullptr;
    (*started)->process().standard_input().close();
    return std::move(*started);
  }

#ifndef _WIN32
  /// Starts `spec` as start() does, through a shell that keeps a SIGQUIT from leaving a core
  /// file, then becomes the program.
  static std::unique_ptr<intake_testing::guarded_child> start_without_core_files(
      os::child_spec spec) {
    spec.arguments.insert(spec.arguments.begin(),
                          {"-c", R"(ulimit -c 0; exec "$0" "$@")", spec.program});
    spec.program = "/bin/sh";
    return start(spec);
  }
#endif

  /// Waits until `count` tools have started (have left their pid files).
  bool tools_started(std::size_t count) const {
    return intake_testing::wait_for_entries(pids, count);
  }

  /// What is left of the run: homes still there, tools still running. Only the suite's homes
  /// (".tmp" and six characters) count: a sanitizer's runtime may leave files of its own in the
  /// temporary folder of a process that a signal ended.
  void expect_nothing_left(std::size_t tools) const {
    auto listed = os::list_directory(homes);
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> left;
    for (const std::string& name : *listed) {
      if (name.starts_with(".tmp")) left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " home(s) left, the first " << left.front();
    expect_no_tool_running(tools);
  }

  /// Checks that `tools` tools started and none of them runs any more.
  void expect_no_tool_running(std::size_t tools) const {
    auto started = os::list_directory(pids);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->size(), tools);
    expect_none_of_the_tools_running();
  }

  /// Checks that none of the tools that started runs any more; one that does is stopped, so
  /// that a failed check leaves nothing running.
  void expect_none_of_the_tools_running() const {
    auto started = os::list_directory(pids);
    ASSERT_TRUE(started.ok());
    for (const std::string& name : started.value()) {
      const std::uint64_t id = std::stoull(name);
      // A tool ended by a signal may take a moment to be gone, longer on a loaded machine.
      const bool running = !intake_testing::wait_until([id] { return !os::process_is_running(id); },
                                                       std::chrono::milliseconds(60s));
      EXPECT_FALSE(running) << "tool process " << id << " is still running";
      if (running)
        (void)intake_testing::send_stop_request(id, intake_testing::stop_request::terminate);
    }
  }

  /// Empties the folder of pid files for the next run.
  void forget_tools() const {
    auto names = os::list_directory(pids);
    ASSERT_TRUE(names.ok());
    for (const std::string& name : names.value()) {
      ASSERT_TRUE(os::remove_file(os::join_path(pids, name)).ok());
    }
  }

  std::optional<temporary_home> scratch;
  std::string homes;
  std::string pids;
};

#ifndef _WIN32

TEST_F(suite_cleanup, a_stop_signal_ends_every_tool_and_removes_every_home) {
  struct signal_case {
    const char* name;
    intake_testing::stop_request request;
    int signal_number;
  };
  for (const signal_case& c : {signal_case{"INT", intake_testing::stop_request::interrupt, 2},
                               signal_case{"TERM", intake_testing::stop_request::terminate, 15},
                               signal_case{"HUP", intake_testing::stop_request::hang_up, 1},
                               signal_case{"QUIT", intake_testing::stop_request::quit, 3}}) {
    SCOPED_TRACE(c.name);
    auto run =
        start_without_core_files(suite({"--test-threads", one_worker_per_case()},
                                       {{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_DEEP_TREE", "50"}}));
    ASSERT_TRUE(run);
    ASSERT_TRUE(tools_started(case_count()));
    ASSERT_TRUE(intake_testing::send_stop_request(run->id(), c.request).ok());
    auto ended = run->wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(ended->status.signal, c.signal_number) << "exit code " << ended->status.code;
    expect_nothing_left(case_count());
    forget_tools();
  }
}

TEST_F(suite_cleanup, a_stopped_serial_run_counts_the_cases_that_never_started) {
  // One case at a time, each tool hanging: the stop comes during the first case.
  auto run = start(suite({"--test-threads", "1"}, {{"FAKE_TOOL_HANG", "1"}}));
  ASSERT_TRUE(run);
  ASSERT_TRUE(tools_started(1));
  ASSERT_TRUE(
      intake_testing::send_stop_request(run->id(), intake_testing::stop_request::interrupt).ok());
  const std::string out = intake_testing::read_to_end(run->process().standard_output());
  auto ended = run->wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->status.signal, 2) << "exit code " << ended->status.code;
  // The summary keeps its form; the line before it makes the counts add up.
  const std::string total = std::to_string(case_count());
  const std::string never_started = std::to_string(case_count() - 1);
  EXPECT_NE(out.find("\n" + never_started + " of the " + total +
                     " selected cases never started: the run was stopped before their turn\n"
                     "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "),
            std::string::npos)
      << out;
  expect_nothing_left(1);
}

TEST_F(suite_cleanup, a_stop_at_any_moment_leaves_no_report_and_keeps_the_premature_exit_marker) {
  // Many runs, each stopped either while its tools hang (the stop ends them and their cases
  // fail; the run must not then publish), or at a random moment while short tools come and go,
  // right up to and past the run's own end. A run stopped while its tools hang can only have
  // been stopped: no report file, no temporary file, the marker kept. Any other run was either
  // stopped so, or had ended on its own first (every report in place, the marker gone); never
  // a mixture.
  struct signal_kind {
    intake_testing::stop_request request;
    int signal_number;
  };
  const signal_kind kinds[] = {{intake_testing::stop_request::interrupt, 2},
                               {intake_testing::stop_request::terminate, 15},
                               {intake_testing::stop_request::hang_up, 1},
                               {intake_testing::stop_request::quit, 3}};
  const std::uint32_t seed = stress_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with " +
               std::string(stress_seed_variable) + "=" + std::to_string(seed) + ")");
  std::mt19937 random(seed);
  constexpr int runs = 50;
  for (int run_index = 0; run_index < runs; ++run_index) {
    const signal_kind kind = kinds[run_index % 4];
    const bool hanging = run_index % 5 == 0;
    // The run takes about a tenth of a second with tools that end at once.
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, hanging ? 20'000 : 50'000)(random));
    SCOPED_TRACE("run " + std::to_string(run_index) + ", signal " +
                 std::to_string(kind.signal_number) + (hanging ? ", tools hang" : "") + ", after " +
                 std::to_string(delay.count()) + " us");
    const std::string folder = os::join_path(scratch->path(), "run" + std::to_string(run_index));
    ASSERT_TRUE(os::create_directory(folder).ok());
    const std::string marker = os::join_path(folder, "premature");
    const std::vector<std::string> reports = {os::join_path(folder, "junit.xml"),
                                              os::join_path(folder, "events.json"),
                                              os::join_path(folder, "bazel.xml")};
    std::vector<os::environment_variable> more = {{"DOCKET_JUNIT_FILE", reports[0]},
                                                  {"DOCKET_JSON_FILE", reports[1]},
                                                  {"XML_OUTPUT_FILE", reports[2]},
                                                  {"TEST_PREMATURE_EXIT_FILE", marker}};
    if (hanging) more.push_back({"FAKE_TOOL_HANG", "1"});
    auto run =
        start_without_core_files(suite({"--test-threads", one_worker_per_case()}, std::move(more)));
    ASSERT_TRUE(run);
    // The marker shows that the suite runs (the shell is gone), and so do the reports of a run
    // that ended before it was seen; a stop before either would stop the shell instead.
    ASSERT_TRUE(intake_testing::wait_for_entries(folder, 1)) << "the suite never started";
    // Every tool hanging is the state under test; nothing but the stop can end such a run.
    if (hanging) {
      ASSERT_TRUE(tools_started(case_count()));
    }
    std::this_thread::sleep_for(delay);
    // A run that has ended on its own is gone (its pid names nothing once it has ended): the
    // stop may find nothing to reach.
    const os::status sent = intake_testing::send_stop_request(run->id(), kind.request);
    auto ended = run->wait();
    ASSERT_TRUE(ended.ok());
    if (!sent.ok()) {
      ASSERT_FALSE(hanging) << "a run whose tools hang was not reached: "
                            << os::debug_form(sent.failure());
      ASSERT_EQ(ended->status.signal, 0) << "a run the stop did not reach was ended by a signal";
    }
    ASSERT_FALSE(ended->ended_by_guard) << "the run outlived its stop";
    auto left = os::list_directory(folder);
    ASSERT_TRUE(left.ok());
    if (hanging || ended->status.signal != 0) {
      EXPECT_EQ(ended->status.signal, kind.signal_number) << "exit code " << ended->status.code;
      EXPECT_EQ(*left, std::vector<std::string>{"premature"})
          << "after the stop " << left->size() << " file(s) remain, the first "
          << (left->empty() ? std::string() : left->front());
    } else {
      // The signal came after the run had ended as it should: its status and its reports.
      EXPECT_EQ(ended->status.code, 101u) << "the stand-in fails every case";
      std::vector<std::string> expected = {"bazel.xml", "events.json", "junit.xml"};
      std::sort(left->begin(), left->end());
      EXPECT_EQ(*left, expected);
    }
    // However many tools had started when the stop came, none runs now and no home is left.
    auto tools = os::list_directory(pids);
    ASSERT_TRUE(tools.ok());
    expect_nothing_left(tools->size());
    forget_tools();
    if (::testing::Test::HasFailure()) break;
  }
}

#endif

TEST_F(suite_cleanup, a_suite_killed_from_outside_leaves_no_tool_running) {
  // Nothing in the suite runs when it is killed: only what the system does on its death can
  // end its tools (on Linux each tool's death signal; on Windows the job that holds them,
  // closed with the suite's last handle). Its homes stay: nothing is left to remove them.
  auto run = start(suite({"--test-threads", one_worker_per_case()}, {{"FAKE_TOOL_HANG", "1"}}));
  ASSERT_TRUE(run);
  ASSERT_TRUE(tools_started(case_count()));
  ASSERT_TRUE(run->end().ok());
  expect_no_tool_running(case_count());
}

TEST_F(suite_cleanup, an_early_end_ends_the_tools_of_abandoned_cases_and_removes_their_homes) {
  // The message-file case fails after a while; every other case hangs until it is ended.
  ASSERT_TRUE(is_declared("message_file_body_accepted"));
  const std::vector<os::environment_variable> slow_tools = {
      {"FAKE_TOOL_HANG", "1"},
      {"FAKE_TOOL_HANG_SKIP", "--message-file"},
      {"FAKE_TOOL_SLEEP_MS", "1500"}};

  // A fail-fast stop: only the run's own end can end the other cases' tools.
  {
    auto fail_fast_tools = slow_tools;
    fail_fast_tools.push_back({"DOCKET_UNSTABLE", "1"});
    auto run = intake_testing::run_program(
        suite({"--test-threads", one_worker_per_case(), "-Z", "unstable-options", "--fail-fast"},
              fail_fast_tools));
    ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
    EXPECT_FALSE(run->ended_by_guard) << "the run did not end after the first failure";
    EXPECT_EQ(run->status.code, 101u);
    EXPECT_NE(run->out.find("test message_file_body_accepted ... FAILED\n"), std::string::npos)
        << run->out;
    for (const docket::case_record& record : docket::declared_cases()) {
      if (record.name == "message_file_body_accepted") continue;
      EXPECT_EQ(run->out.find(" " + std::string(record.name) + " ... "), std::string::npos)
          << run->out;
    }
    expect_nothing_left(case_count());
  }
  forget_tools();

  // A failed write of the report: standard output closes while the tools run.
  {
    auto run = start(suite({"--test-threads", one_worker_per_case()}, slow_tools));
    ASSERT_TRUE(run);
    std::string seen;
    const std::string running = "running " + one_worker_per_case() + " tests\n";
    ASSERT_TRUE(intake_testing::read_until(run->process().standard_output(), running, seen))
        << seen;
    run->process().standard_output().close();
    const std::string err = intake_testing::read_to_end(run->process().standard_error());
    auto ended = run->wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(ended->ended_by_guard);
    EXPECT_EQ(ended->status.code, 101u);
    EXPECT_EQ(err.rfind("error: io error when listing tests: ", 0), 0u) << err;
    expect_nothing_left(case_count());
  }
}

TEST_F(suite_cleanup, a_home_left_deep_or_locked_by_the_tool_is_removed) {
#ifdef _WIN32
  // Wine keeps paths within the host's limit of 4096 bytes.
  const std::string levels = "200";
#else
  const std::string levels = "15000";
#endif
  auto run = intake_testing::run_program(
      suite({"--exact", "stdin_body_accepted"}, {{"FAKE_TOOL_DEEP_TREE", levels},
                                                 {"FAKE_TOOL_LOCKED", "1"},
                                                 {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}}));
  ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
  EXPECT_TRUE(run->status.success()) << debug_form(run->status) << run->out;
  EXPECT_EQ(run->out.find("warning"), std::string::npos) << run->out;
  expect_nothing_left(1);
}

/// The guard's limit for a run that ends by the suite's own time limit: only a broken build
/// reaches it.
intake_testing::run_settings a_run_that_ends_itself() {
  intake_testing::run_settings settings;
  settings.limit = 90s;
  return settings;
}

TEST_F(suite_cleanup, a_launch_past_its_time_limit_is_ended_with_what_it_started_and_fails) {
  std::vector<os::environment_variable> more{
      {"FAKE_TOOL_HANG", "1"}, {"INTAKE_LAUNCH_TIMEOUT", "1"}, {"INTAKE_KEEP_HOMES", "failed"}};
  // The tool runs as a child of the launcher, which waits for it: ending the launch must end
  // what it started too.
  const std::string launcher_variable(suite_variables::launcher.name);
#ifdef _WIN32
  more.push_back({launcher_variable, "cmd /c"});
#else
  const std::string launcher = os::join_path(scratch->path(), "forking_launcher.sh");
  ASSERT_TRUE(os::write_file(launcher, "\"$@\" &\nwait\n").ok());
  more.push_back({launcher_variable, "/bin/sh " + launcher});
#endif
  const auto run = intake_testing::run_to_end(suite({"--exact", "stdin_body_accepted"}, more),
                                              a_run_that_ends_itself());
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  EXPECT_NE(run.out.find("test stdin_body_accepted ... FAILED\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("vell did not end within 1 s; the suite ended it"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("status: ended by the suite: it did not end within 1 s\n"),
            std::string::npos)
      << run.out;
  ASSERT_TRUE(tools_started(1));
  expect_no_tool_running(1);
  const std::vector<std::string> kept = intake_testing::kept_folders(run.out);
  ASSERT_EQ(kept.size(), 1u) << run.out;
  EXPECT_TRUE(os::is_regular_file(os::join_path(kept.front(), "replay.sh"))) << kept.front();
}

TEST_F(suite_cleanup, under_bazel_launches_at_or_after_the_run_deadline_are_ended_and_reported) {
  // TEST_TIMEOUT 3 s less its margin of 2 s. One worker: the second case's launch starts when
  // the first has been ended, at or after the deadline.
  const std::string outputs = os::join_path(scratch->path(), "outputs");
  const std::string xml = os::join_path(scratch->path(), "test.xml");
  ASSERT_TRUE(os::create_directory(outputs).ok());
  const auto run = intake_testing::run_to_end(
      suite({"--test-threads", "1", "--exact", "stdin_body_accepted", "message_file_body_accepted"},
            {{"FAKE_TOOL_HANG", "1"},
             {"TEST_TIMEOUT", "3"},
             {"TEST_UNDECLARED_OUTPUTS_DIR", outputs},
             {"XML_OUTPUT_FILE", xml}}),
      a_run_that_ends_itself());
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  const std::string ended = "vell did not end by the run's deadline (TEST_TIMEOUT 3 s";
  const std::size_t first = run.out.find(ended);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(ended, first + 1), std::string::npos) << run.out;
  expect_none_of_the_tools_running();
  const auto report = os::read_file(xml);
  ASSERT_TRUE(report.ok());
  for (const std::string name : {"stdin_body_accepted", "message_file_body_accepted"}) {
    EXPECT_NE(report->find("name=\"" + name + "\""), std::string::npos) << *report;
    EXPECT_TRUE(os::is_regular_file(os::join_path(os::join_path(outputs, name), "replay.sh")))
        << name;
  }
  EXPECT_NE(report->find(" failures=\"2\""), std::string::npos) << *report;
}

#ifndef _WIN32

/// The suite run through the shell, for what only a shell sets up: closed descriptors, an
/// ignored signal, a working directory.
os::child_spec through_shell(const std::string& script, std::vector<std::string> arguments,
                             std::vector<os::environment_variable> environment) {
  os::child_spec spec{"/bin/sh", {"-c", script, INTAKE_SUITE_PATH}, std::move(environment)};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  return spec;
}

TEST_F(suite_cleanup, a_closed_standard_output_is_an_io_error_not_a_report_in_the_log) {
  const std::string log = os::join_path(scratch->path(), "results.log");
  struct closed_case {
    std::vector<std::string> arguments;
    std::string log_text;
  };
  for (const closed_case& c :
       {closed_case{{"--logfile", log, "--list", "--exact", "stdin_body_accepted"},
                    "test stdin_body_accepted\n"},
        closed_case{{"--logfile", log, "--exact", "stdin_body_accepted"}, ""}}) {
    SCOPED_TRACE(c.arguments[2]);
    auto run = intake_testing::run_program(
        through_shell(R"(exec "$0" "$@" >&-)", c.arguments,
                      {{"INTAKE_TOOL_vell", INTAKE_VELL_PATH}, {"TMPDIR", homes}}));
    ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
    EXPECT_EQ(run->exit_code(), 101u) << run->err;
    EXPECT_EQ(run->err.rfind("error: io error when listing tests: ", 0), 0u) << run->err;
    auto written = os::read_file(log);
    ASSERT_TRUE(written.ok());
    // Nothing of the console report reaches the log: at most the log's own lines.
    EXPECT_EQ(written->find("running"), std::string::npos) << *written;
    EXPECT_EQ(written->find("warning"), std::string::npos) << *written;
    EXPECT_EQ(written->find("test result"), std::string::npos) << *written;
    if (!c.log_text.empty()) {
      EXPECT_EQ(*written, c.log_text);
    }
  }
  expect_nothing_left(0);
}

TEST_F(suite_cleanup, an_inherited_ignored_child_signal_does_not_fail_the_launches) {
  // bash passes an ignored SIGCHLD on to what it starts; the plain shell may not.
  if (!os::is_regular_file("/bin/bash")) GTEST_SKIP() << "no /bin/bash to ignore SIGCHLD with";
  os::child_spec spec = through_shell(R"(trap '' CHLD; exec "$0" "$@")", {},
                                      {{"INTAKE_TOOL_vell", INTAKE_VELL_PATH}, {"TMPDIR", homes}});
  spec.program = "/bin/bash";
  auto run = intake_testing::run_program(spec);
  ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
  EXPECT_EQ(run->exit_code(), 0u) << run->out << run->err;
  EXPECT_NE(run->out.find(". " + one_worker_per_case() + " passed; 0 failed"), std::string::npos)
      << run->out;
  expect_nothing_left(0);
}

TEST_F(suite_cleanup, a_tool_named_without_a_folder_is_the_file_in_the_working_directory) {
  // The working directory holds the real tool; a folder early on PATH holds an impostor of the
  // same name that fails every case.
  const std::string work = os::join_path(scratch->path(), "work");
  const std::string impostors = os::join_path(scratch->path(), "impostors");
  ASSERT_TRUE(os::create_directory(work).ok());
  ASSERT_TRUE(os::create_directory(impostors).ok());
  ASSERT_TRUE(os::write_file(os::join_path(work, "vell"), *os::read_file(INTAKE_VELL_PATH)).ok());
  ASSERT_TRUE(os::write_file(os::join_path(impostors, "vell"), "#!/bin/sh\nexit 7\n").ok());
  const std::string path = impostors + ":" + os::get_variable("PATH").value_or("/usr/bin:/bin");
  const std::string script =
      R"(cd "$WORK" && chmod +x vell "$IMPOSTORS/vell" && PATH="$IMPOSTOR_PATH" exec "$0" "$@")";
  auto run = intake_testing::run_program(through_shell(script, {},
                                                       {{"INTAKE_TOOL_vell", "vell"},
                                                        {"TMPDIR", homes},
                                                        {"WORK", work},
                                                        {"IMPOSTORS", impostors},
                                                        {"IMPOSTOR_PATH", path}}));
  ASSERT_TRUE(run.ok()) << os::debug_form(run.failure());
  EXPECT_EQ(run->exit_code(), 0u) << run->out << run->err;
  EXPECT_NE(run->out.find(". " + one_worker_per_case() + " passed; 0 failed"), std::string::npos)
      << run->out;
}

#endif

}  // namespace
}  // namespace intake
