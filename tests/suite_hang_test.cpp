// The built suite against a stand-in vell that hangs or crashes: the launch ended for its time
// limit leaves hang.txt in its kept folder, saying what the tool was doing, a gdb that hangs
// itself does not hold the run, and a crash's core file is kept with the home.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/process.h"
#include "os/testing/stop_requests.h"
#include "support/launch.h"
#include "support/temporary_home.h"
#include "testing/guarded_child.h"
#include "testing/kept_folders.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"

namespace intake {
namespace {

using namespace std::chrono_literals;

/// A scratch folder holding the suite's homes.
class suite_hang : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = temporary_home::create(suite_settings_in_use());
    ASSERT_TRUE(made.ok()) << os::debug_form(made.failure());
    scratch.emplace(std::move(*made));
    homes = os::join_path(scratch->path(), "tmp");
    ASSERT_TRUE(os::create_directory(homes).ok());
  }

  /// One case of the suite against the fake tool, ended after 3 s, its home kept when it fails,
  /// with more variables on top.
  os::child_spec suite_with(std::vector<os::environment_variable> more) const {
    os::child_spec spec{INTAKE_SUITE_PATH, {"--exact", "stdin_body_accepted"}, {}};
    spec.environment_overrides = {{"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                  {"TMPDIR", homes},
                                  {"TMP", homes},
                                  {"TEMP", homes},
                                  {"INTAKE_LAUNCH_TIMEOUT", "3"},
                                  {"INTAKE_KEEP_HOMES", "failed"}};
    for (auto& variable : more) spec.environment_overrides.push_back(std::move(variable));
    return spec;
  }

  /// The same with the fake tool hanging as `how` says.
  os::child_spec hanging_suite(const std::string& how,
                               std::vector<os::environment_variable> more = {}) const {
    more.insert(more.begin(), {{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_HANG_IN", how}});
    return suite_with(std::move(more));
  }

  /// hang.txt of the one folder the run kept; empty (the test failed) when there is none.
  static std::string hang_file_of(const intake_testing::finished_program& run) {
    const std::vector<std::string> kept = intake_testing::kept_folders(run.out);
    EXPECT_EQ(kept.size(), 1u) << run.out;
    if (kept.size() != 1) return {};
    auto text = os::read_file(os::join_path(kept.front(), "hang.txt"));
    EXPECT_TRUE(text.ok()) << kept.front();
    return text ? *text : std::string();
  }

  std::optional<temporary_home> scratch;
  std::string homes;
};

#ifndef _WIN32
/// Whether the fake tool is built with a sanitizer, as the tests are: its runtime then sets the
/// tool's core limit to 0 and writes no core file.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool a_sanitizer_runs_in_the_tool = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool a_sanitizer_runs_in_the_tool = true;
#else
constexpr bool a_sanitizer_runs_in_the_tool = false;
#endif
#else
constexpr bool a_sanitizer_runs_in_the_tool = false;
#endif
#endif

/// The guard's limit: the suite's own limit ends each run, only a broken build reaches this.
intake_testing::run_settings a_run_that_ends_itself() {
  intake_testing::run_settings settings;
  settings.limit = 90s;
  return settings;
}

TEST_F(suite_hang, names_the_state_and_the_frame_a_tool_hangs_in) {
  struct hang {
    const char* how;
    const char* state;  ///< the state hang.txt and the failure text name
    const char* frame;  ///< the function gdb shows it in
  };
#ifdef _WIN32
  // Windows names no wait and has no gdb here: the record shows the tool's threads.
  const hang hangs[] = {
      {"read", "running", nullptr}, {"pause", "running", nullptr}, {"busy", "running", nullptr}};
#else
  const hang hangs[] = {{"read", "S (sleeping)", "hang_in_read"},
                        {"pause", "S (sleeping)", "hang_in_pause"},
                        {"busy", "R (running)", "hang_in_busy_loop"}};
#endif
  for (const hang& h : hangs) {
    SCOPED_TRACE(h.how);
    const auto run = intake_testing::run_to_end(hanging_suite(h.how), a_run_that_ends_itself());
    EXPECT_EQ(run.exit_code(), 101u) << run.out;
    EXPECT_NE(run.out.find("vell did not end within 3 s; the suite ended it"), std::string::npos)
        << run.out;
    const std::string summary_head = "what vell was doing when it was ended:\nprocess ";
    const std::size_t summary = run.out.find(summary_head);
    ASSERT_NE(summary, std::string::npos) << run.out;
    const std::string first_line = run.out.substr(
        summary + summary_head.size(),
        run.out.find('\n', summary + summary_head.size()) - summary - summary_head.size());
    EXPECT_NE(first_line.find(h.state), std::string::npos) << first_line;

    const std::string text = hang_file_of(run);
    EXPECT_TRUE(text.starts_with("vell did not end within 3 s;")) << text;
    EXPECT_NE(text.find("  state: " + std::string(h.state) + "\n"), std::string::npos) << text;
#ifdef _WIN32
    EXPECT_NE(text.find("  threads:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  backtrace: none, no gdb on PATH\n"), std::string::npos) << text;
#else
    // gdb is one of the prerequisites: without it the record says so, and this fails.
    EXPECT_NE(text.find("  backtrace (\""), std::string::npos) << text;
    EXPECT_NE(text.find(h.frame), std::string::npos) << text;
    // The innermost frames: a sanitizer's own may stand before the function under them.
    EXPECT_NE(first_line.find(std::string("frames: ")), std::string::npos) << first_line;
    if (!a_sanitizer_runs_in_the_tool) {
      EXPECT_NE(first_line.find(h.frame), std::string::npos) << first_line;
    }
#endif
  }
}

TEST_F(suite_hang, without_keeping_the_failure_text_alone_carries_the_short_form) {
  const auto run = intake_testing::run_to_end(
      hanging_suite("pause", {{"INTAKE_KEEP_HOMES", "none"}}), a_run_that_ends_itself());
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  EXPECT_NE(run.out.find("what vell was doing when it was ended:\nprocess "), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("hang.txt"), std::string::npos) << run.out;
  EXPECT_TRUE(intake_testing::kept_folders(run.out).empty()) << run.out;
  auto left = os::list_directory(homes);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->empty()) << left->front();
}

#ifndef _WIN32

TEST_F(suite_hang, a_stop_records_the_tree_alone_in_the_kept_folder_before_it_ends_the_tool) {
  // No time limit, so only the stop can end the launch; a gdb on PATH that leaves a file behind
  // shows whether the stop ran one.
  const std::string fake_bin = os::join_path(scratch->path(), "bin");
  const std::string pids = os::join_path(scratch->path(), "pids");
  const std::string traced = os::join_path(scratch->path(), "gdb-ran");
  ASSERT_TRUE(os::create_directory(fake_bin).ok());
  ASSERT_TRUE(os::create_directory(pids).ok());
  const std::string gdb = os::join_path(fake_bin, "gdb");
  ASSERT_TRUE(os::write_file(gdb, "#!/bin/sh\n: > \"$FAKE_GDB_RAN\"\n").ok());
  os::child_spec spec = hanging_suite(
      "pause", {{"FAKE_TOOL_PID_DIR", pids},
                {"PATH", fake_bin + ":" + os::get_variable("PATH").value_or("/usr/bin:/bin")},
                {"FAKE_GDB", gdb},
                {"FAKE_GDB_RAN", traced}});
  std::erase_if(spec.environment_overrides, [](const os::environment_variable& variable) {
    return variable.name == "INTAKE_LAUNCH_TIMEOUT";
  });
  spec.arguments.insert(spec.arguments.begin(),
                        {"-c", R"(chmod +x "$FAKE_GDB" && exec "$0" "$@")", spec.program});
  spec.program = "/bin/sh";

  auto started = intake_testing::guarded_child::start(spec);
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  intake_testing::guarded_child& suite = **started;
  suite.process().standard_input().close();
  ASSERT_TRUE(intake_testing::wait_for_entries(pids, 1)) << "the hanging tool never started";
  ASSERT_TRUE(
      intake_testing::send_stop_request(suite.id(), intake_testing::stop_request::interrupt).ok());
  intake_testing::finished_program run;
  run.out = intake_testing::read_to_end(suite.process().standard_output());
  run.err = intake_testing::read_to_end(suite.process().standard_error());
  auto ended = suite.wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended->ended_by_guard) << "the stop did not end the run";
  EXPECT_EQ(ended->status.signal, 2) << "exit code " << ended->status.code << run.err;

  // The record was taken while the tool still ran: it shows the tool pausing, not gone.
  EXPECT_NE(run.out.find("the run was stopped by SIGINT while vell was running"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("what vell was doing when the run was stopped:\nprocess "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("the whole record: hang.txt in the kept folder"), std::string::npos)
      << run.out;
  const std::string text = hang_file_of(run);
  EXPECT_TRUE(text.starts_with("vell was still running when the run was stopped by SIGINT;"))
      << text;
  EXPECT_NE(text.find("  state: S (sleeping)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  backtrace: none, a stop records the tree alone\n"), std::string::npos)
      << text;
  EXPECT_FALSE(os::path_exists(traced)) << "the stop ran gdb";
}

TEST_F(suite_hang, a_gdb_that_ignores_sigterm_is_killed_at_the_record_s_bound) {
  // The gdb on PATH ignores SIGTERM and never ends, as one attached to a process in an
  // uninterruptible sleep: the record's bound kills it and the launch is ended all the same.
  const std::string fake_bin = os::join_path(scratch->path(), "bin");
  ASSERT_TRUE(os::create_directory(fake_bin).ok());
  const std::string gdb = os::join_path(fake_bin, "gdb");
  ASSERT_TRUE(os::write_file(gdb, "#!/bin/sh\ntrap '' TERM\nexec sleep 600\n").ok());
  os::child_spec spec = hanging_suite(
      "pause", {{"PATH", fake_bin + ":" + os::get_variable("PATH").value_or("/usr/bin:/bin")},
                {"FAKE_GDB", gdb}});
  spec.arguments.insert(spec.arguments.begin(),
                        {"-c", R"(chmod +x "$FAKE_GDB" && exec "$0" "$@")", spec.program});
  spec.program = "/bin/sh";

  const auto run = intake_testing::run_to_end(spec, a_run_that_ends_itself());
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  EXPECT_NE(run.out.find("vell did not end within 3 s; the suite ended it"), std::string::npos)
      << run.out;
  const std::string text = hang_file_of(run);
  EXPECT_NE(text.find("  backtrace (\"" + gdb +
                      "\"; it had not finished when the record's time was up: killed):\n"),
            std::string::npos)
      << text;
}

TEST_F(suite_hang, a_crash_is_named_and_its_core_file_kept_with_its_home) {
  // The core lands in the tool's working folder, the suite's own, only where the system writes
  // cores there.
  const auto pattern = os::read_file("/proc/sys/kernel/core_pattern");
  if (!pattern || pattern->empty() || pattern->front() == '|' ||
      pattern->find('/') != std::string::npos) {
    GTEST_SKIP() << "core_pattern sends core files elsewhere: "
                 << (pattern ? *pattern : std::string("none"));
  }
  const std::string work = os::join_path(scratch->path(), "work");
  ASSERT_TRUE(os::create_directory(work).ok());
  os::child_spec spec = suite_with({{"FAKE_TOOL_RAISE_SEGV", "1"}, {"WORK", work}});
  // The hard limit may forbid core files: 77 says so.
  spec.arguments.insert(
      spec.arguments.begin(),
      {"-c", R"(ulimit -c unlimited 2>/dev/null || exit 77; cd "$WORK" && exec "$0" "$@")",
       spec.program});
  spec.program = "/bin/sh";

  const auto run = intake_testing::run_to_end(spec, a_run_that_ends_itself());
  if (run.exit_code() == 77) GTEST_SKIP() << "the hard core limit is 0";
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  EXPECT_NE(run.out.find("expected success; status=ExitStatus(ExitStatus(signal: 11)) stdout="),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nstatus: signal 11, SIGSEGV\n"), std::string::npos) << run.out;
  const std::vector<std::string> kept = intake_testing::kept_folders(run.out);
  ASSERT_EQ(kept.size(), 1u) << run.out;
  if (a_sanitizer_runs_in_the_tool) {
    GTEST_SKIP() << "the fake tool's sanitizer runtime turns its core files off";
  }
  auto names = os::list_directory(kept.front());
  ASSERT_TRUE(names.ok());
  const auto cores = std::count_if(names->begin(), names->end(), [](const std::string& name) {
    return name.starts_with("core");
  });
  EXPECT_EQ(cores, 1) << kept.front();
  auto left = os::list_directory(work);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->empty()) << left->front();
}

#endif

}  // namespace
}  // namespace intake
