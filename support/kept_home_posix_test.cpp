// Kept homes and their replay scripts, through the built suite: which homes stay, where, and
// that a replay gives the tool the launch the suite gave it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os/debug_quote.h"
#include "os/filesystem.h"
#include "os/testing/environment_change.h"
#include "os/testing/stop_requests.h"
#include "support/launch.h"
#include "testing/guarded_child.h"
#include "testing/kept_folders.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"
#include "testing/scratch_folder.h"
#include "testing/tool_record.h"

namespace intake {
namespace {

using intake_testing::kept_folders;
using intake_testing::read_tool_record;

/// A folder name holding what a shell would run if it were not quoted.
constexpr std::string_view hostile_name = "we ird $x `y` ;'q\"";

using intake_testing::finished_program;

// Launches with the default run settings. The gdb test calls run_to_end itself because it also has
// to send input.
finished_program run(const launch_description& launch) {
  return intake_testing::run_to_end(launch);
}

/// Runs the suite with the variables in `environment` set for it.
finished_program run_suite(const std::vector<std::string>& arguments,
                           const std::vector<os::environment_variable>& environment) {
  launch_description launch;
  launch.program = INTAKE_SUITE_PATH;
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(std::move(launch));
}

/// Runs a replay script with `sh`, with its first argument when one is given.
finished_program run_replay(const std::string& folder,
                            const std::vector<os::environment_variable>& environment,
                            const std::vector<std::string>& arguments = {}) {
  // The script is handed to sh as an argument, so the tests do not depend on its being executable.
  // The callers put NAME=value arguments first and the command to run in place of the recorded one
  // after them. With no arguments the replay uses what was recorded.
  launch_description launch;
  launch.program = "/bin/sh";
  launch.add_argument(os::join_path(folder, "replay.sh"));
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(std::move(launch));
}

/// A scratch folder with a folder of the hostile name in it, where the suite makes its homes.
struct hostile_temporary_folder {
  // Must stay declared before path: members are initialised in the order of declaration, and path
  // is computed from this folder.
  intake_testing::scratch_folder scratch{"keep "};
  std::string path = scratch.at(hostile_name);
  hostile_temporary_folder() { EXPECT_TRUE(os::create_directory(path).ok()); }
};

// Each round uses a tool that exits with 3, which fails the case, and has it write a record of its
// launch. The kept folder is then replayed with the same tool writing a second record, and the two
// records must be equal.
TEST(kept_home, replay_gives_the_tool_the_launch_of_each_failed_case) {
  // The three cases hand the body to the tool in three ways: on standard input, in a message file
  // and as a positional argument. They run one at a time, each in a fresh folder, so exactly one
  // home is expected in each round.
  for (const char* name :
       {"stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected"}) {
    SCOPED_TRACE(name);
    hostile_temporary_folder temporary;
    const std::string suite_record = temporary.scratch.at("suite.record");
    const finished_program suite =
        run_suite({"--exact", name}, {{"TMPDIR", temporary.path},
                                      {"INTAKE_KEEP_HOMES", "failed"},
                                      {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                      {"FAKE_TOOL_EXIT", "3"},
                                      {"FAKE_TOOL_RECORD", suite_record}});
    EXPECT_EQ(suite.exit_code(), 101u);
    const std::vector<std::string> kept = kept_folders(suite.out);
    ASSERT_EQ(kept.size(), 1u) << suite.out;
    EXPECT_EQ(os::parent_path(kept[0]), temporary.path);

    // Moved elsewhere, as a downloaded artefact is; replayed twice from there.
    const std::string moved = temporary.scratch.at("moved $`;' folder");
    // From here on nothing exists at kept[0]. A script that held the absolute path of its own
    // folder would fail below, so it has to find the home and the body from where it lies now.
    ASSERT_TRUE(os::rename_path(kept[0], moved).ok());
    // Read before the first replay and compared after the second. The replays run in replay-home
    // beside it, and the kept home must come out of them unchanged.
    const std::string home_after =
        *os::read_file(os::join_path(moved, "home/.claude/settings.json"));
    // The second round shows that a replay can be repeated: it has to start from the recorded
    // state again, not from what the first round left in replay-home.
    for (int round = 0; round < 2; ++round) {
      const std::string replay_record = temporary.scratch.at("replay.record");
      // The variables given win over those recorded.
      const finished_program replay = run_replay(
          moved, {},
          {"FAKE_TOOL_EXIT=3", "FAKE_TOOL_RECORD=" + replay_record, INTAKE_FAKE_TOOL_PATH});
      EXPECT_EQ(replay.exit_code(), 3u) << replay.err;
      // The two launches ran in different homes, so each record is read with its own. The suite's
      // record was written before the rename, which is why its home is still given under kept[0].
      const auto replayed = read_tool_record(replay_record, os::join_path(moved, "replay-home"));
      const auto recorded = read_tool_record(suite_record, os::join_path(kept[0], "home"));
      ASSERT_TRUE(replayed && recorded) << "a record is missing";
      EXPECT_EQ(*replayed, *recorded);
    }
    EXPECT_EQ(*os::read_file(os::join_path(moved, "home/.claude/settings.json")), home_after);
  }
}

// Here the tool is the real vell and the cases pass, so the homes stay only because the setting is
// "all". The replays must then end as the cases expect, one of them with a refusal.
TEST(kept_home, replay_with_the_real_vell_exits_as_each_case_expects) {
  hostile_temporary_folder temporary;
  // One test thread makes the cases run, and so print their folders, in a fixed order, which the
  // index into the expected table relies on. Without --show-output the passing cases would print
  // no "home kept" line to read.
  const finished_program suite =
      run_suite({"--test-threads", "1", "--show-output", "--exact", "message_file_body_accepted",
                 "positional_mangled_body_rejected", "stdin_body_accepted"},
                {{"TMPDIR", temporary.path},
                 {"INTAKE_KEEP_HOMES", "all"},
                 {"INTAKE_TOOL_vell", INTAKE_VELL_PATH}});
  EXPECT_EQ(suite.exit_code(), 0u) << suite.out;
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 3u) << suite.out;
  // In table order: message file, positional, standard input.
  const std::vector<std::pair<std::uint32_t, std::string>> expected{
      {0u, "NEW-ALARM-SCHEDULED"}, {1u, "MSYS-mangled"}, {0u, "NEW-ALARM-SCHEDULED"}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A command given wins over INTAKE_TOOL_vell.
    const finished_program replay =
        run_replay(kept[i], {{"INTAKE_TOOL_vell", "/no/such/vell"}}, {INTAKE_VELL_PATH});
    EXPECT_EQ(replay.exit_code() != 0, expected[i].first != 0) << kept[i] << replay.err;
    // The exit code alone would not do for the middle row, since a replay that failed to start any
    // vell would also be non-zero. The text shows that vell itself ran and refused the body.
    EXPECT_NE(replay.err.find(expected[i].second), std::string::npos) << replay.err;
  }
}

// Runs the same three failing cases twice, first with homes kept and then without the setting. The
// first run must print the launch lines for each case, and the second must print none of them.
TEST(kept_home, a_failed_case_shows_its_launch_when_homes_are_kept_and_not_otherwise) {
  hostile_temporary_folder temporary;
  // A vell that ends by SIGABRT whatever it is given: every case fails.
  const std::string tool = temporary.scratch.at("aborting-vell");
  ASSERT_TRUE(os::write_file(tool, "#!/bin/sh\nkill -ABRT $$\n").ok());
  // The file as written cannot be executed yet, so chmod is run on it before the suite is given it
  // as vell.
  launch_description chmod;
  chmod.program = "/bin/chmod";
  chmod.add_arguments({"+x", tool});
  ASSERT_EQ(run(chmod).exit_code(), 0u);
  const std::vector<std::string> cases{"--test-threads",
                                       "1",
                                       "--exact",
                                       "stdin_body_accepted",
                                       "message_file_body_accepted",
                                       "positional_mangled_body_rejected"};
  const std::string vell_line = "vell: " + os::debug_quote(tool) + " (from INTAKE_TOOL_vell)\n";

  const std::string json = temporary.scratch.at("events.json");
  const std::string xml = temporary.scratch.at("report.xml");
  const finished_program kept_run = run_suite(cases, {{"TMPDIR", temporary.path},
                                                      {"INTAKE_KEEP_HOMES", "failed"},
                                                      {"INTAKE_TOOL_vell", tool},
                                                      {"DOCKET_JSON_FILE", json},
                                                      {"DOCKET_JUNIT_FILE", xml}});
  EXPECT_EQ(kept_run.exit_code(), 101u) << kept_run.out;
  const std::vector<std::string> kept = kept_folders(kept_run.out);
  ASSERT_EQ(kept.size(), 3u) << kept_run.out;
  // Each case's kept folder is named after it.
  const auto kept_of = [&kept](const std::string& name) {
    // Matching the name with its "-" keeps a case from being taken for another whose name merely
    // begins the same way. When nothing matches, the text returned is no real path, so the checks
    // that use it fail with the case's name in the message.
    for (const std::string& folder : kept) {
      if (os::last_component(folder).starts_with(name + "-")) return folder;
    }
    return std::string("(none kept for " + name + ")");
  };
  // The launch was given this path while the case ran. Finding it under the kept folder therefore
  // also shows that the home stayed where it was made and was not moved when it was kept.
  const std::string message_file =
      os::join_path(os::join_path(kept_of("message_file_body_accepted"), "home"), "msg.txt");
  const std::pair<std::string, std::string> bodies[] = {
      {"stdin_body_accepted",
       "arguments: [\"new-alarm\", \"test-id\", \"+1h\"]\nbody: on standard input, 19 bytes\n"},
      {"message_file_body_accepted",
       "arguments: [\"new-alarm\", \"test-id\", \"+1h\", \"--message-file\", " +
           os::debug_quote(message_file) + "]\nbody: in the message file " +
           os::debug_quote(message_file) + "\n"},
      {"positional_mangled_body_rejected",
       "arguments: [\"new-alarm\", \"test-id\", \"+1h\", \"--\", \"C:/Program "
       "Files/Git/gsd-plan-phase 19\"]\nbody: in the arguments (positional)\n"},
  };
  for (const auto& [name, body] : bodies) {
    const std::string folder = kept_of(name);
    // The lines are searched for as one block, so they must follow each other in this order with
    // nothing between them: vell, arguments, body, status, replay, home kept. Searching line by
    // line would let lines of different cases pass for one another's.
    const std::string lines = vell_line + body + "status: signal 6, SIGABRT\nreplay: sh " + folder +
                              "/replay.sh\nhome kept: " + folder + "\n";
    EXPECT_NE(kept_run.out.find(lines), std::string::npos) << lines << "\n" << kept_run.out;
  }
  // The replay line runs the launch again: the same vell, ending the same way.
  EXPECT_EQ(run_replay(kept_of("stdin_body_accepted"), {}).status.signal, 6);
  // The event stream and the XML report carry the case's output, these lines with it.
  for (const std::string& report : {json, xml}) {
    const auto text = os::read_file(report);
    ASSERT_TRUE(text.ok()) << report;
    EXPECT_NE(text->find("status: signal 6, SIGABRT"), std::string::npos) << *text;
  }

  const finished_program plain_run =
      run_suite(cases, {{"TMPDIR", temporary.path}, {"INTAKE_TOOL_vell", tool}});
  EXPECT_EQ(plain_run.exit_code(), 101u) << plain_run.out;
  // The leading line break ties each match to the start of a line, so the same words inside some
  // other message do not count as a launch line.
  for (const char* line : {"\nvell: ", "\nbody: ", "\nstatus: ", "\nreplay: ", "\nhome kept: "}) {
    EXPECT_EQ(plain_run.out.find(line), std::string::npos) << line << plain_run.out;
  }
}

// Only the setting changes from row to row; the cases and the tool's behaviour stay the same. Of
// the three cases two pass and one fails, so the counts 0, 1 and 3 tell "none", "failed" and "all"
// apart.
TEST(kept_home, the_setting_decides_which_homes_stay) {
  // A passing case prints its output only with --show-output.
  // The stand-in passes the two cases that expect success and fails the one expecting refusal.
  const std::vector<os::environment_variable> mixed{{"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                                    {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}};
  struct row {
    const char* setting;  ///< nullptr: unset
    std::size_t kept;
  };
  for (const row& entry :
       {row{nullptr, 0}, row{"none", 0}, row{"", 0}, row{"failed", 1}, row{"all", 3}}) {
    SCOPED_TRACE(entry.setting ? entry.setting : "unset");
    hostile_temporary_folder temporary;
    std::vector<os::environment_variable> environment = mixed;
    environment.push_back({"TMPDIR", temporary.path});
    // For nullptr the variable is not passed at all, which is a different input from the row that
    // passes it empty. Both must keep nothing.
    if (entry.setting) environment.push_back({"INTAKE_KEEP_HOMES", entry.setting});
    // The three cases these counts are about, whatever other cases are declared.
    const finished_program suite =
        run_suite({"--show-output", "--exact", "message_file_body_accepted",
                   "positional_mangled_body_rejected", "stdin_body_accepted"},
                  environment);
    // The same in each row: the case that expects a refusal fails whatever the setting, and
    // keeping homes must not change the suite's result.
    EXPECT_EQ(suite.exit_code(), 101u);
    const std::vector<std::string> kept = kept_folders(suite.out);
    EXPECT_EQ(kept.size(), entry.kept) << suite.out;
    // The output shows only what the suite says it kept. Listing the folder also catches a home
    // that was neither kept nor removed.
    auto left = os::list_directory(temporary.path);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->size(), entry.kept);
    if (entry.kept == 1) {
      EXPECT_NE(suite.out.find("positional_mangled_body_rejected stdout"), std::string::npos);
    }
  }
}

// The suite must refuse an unknown value with a message and exit code 101 and print nothing on
// standard output. The real vell is given, so that the setting is the only thing wrong with the
// run.
TEST(kept_home, a_value_other_than_the_three_stops_the_suite_before_any_case) {
  hostile_temporary_folder temporary;
  const std::vector<os::environment_variable> environment{{"TMPDIR", temporary.path},
                                                          {"INTAKE_KEEP_HOMES", "sometimes"},
                                                          {"INTAKE_TOOL_vell", INTAKE_VELL_PATH}};
  // Refused as the runner's own variables are, before anything is listed or run.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
    const finished_program suite = run_suite(arguments, environment);
    EXPECT_EQ(suite.exit_code(), 101u);
    EXPECT_EQ(suite.out, "");
    // Only the text up to the colon is matched, since what follows it is the position in the
    // source, which moves when that source is edited.
    EXPECT_NE(suite.err.find("panicked at tests/suite_main.cpp:"), std::string::npos) << suite.err;
    EXPECT_NE(
        suite.err.find("\nINTAKE_KEEP_HOMES is `sometimes`, should be failed, all or none.\n"),
        std::string::npos)
        << suite.err;
  }
  // Help reads no setting.
  const finished_program help = run_suite({"--help"}, environment);
  EXPECT_EQ(help.exit_code(), 0u);
  EXPECT_NE(help.out.find("--list"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

// With Bazel's variables set, the homes are made under TEST_TMPDIR and the kept ones end up in the
// undeclared outputs. Leaving the setting out keeps the failed homes here, whereas outside Bazel
// it keeps none.
TEST(kept_home, under_bazel_failed_homes_go_to_the_undeclared_outputs) {
  for (const char* setting : {"", "none", "all"}) {
    SCOPED_TRACE(setting);
    hostile_temporary_folder temporary;
    // The test names this folder but does not create it. In the rows that keep a home it has to
    // come into being during the run, or the check for replay.sh below fails.
    const std::string outputs = temporary.scratch.at("outputs");
    std::vector<os::environment_variable> environment{{"TEST_TMPDIR", temporary.path},
                                                      {"TEST_UNDECLARED_OUTPUTS_DIR", outputs},
                                                      {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                                      {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}};
    // An empty string here means that the variable is not passed, unlike the row with "" in
    // the_setting_decides_which_homes_stay, which passes it empty.
    if (*setting != '\0') environment.push_back({"INTAKE_KEEP_HOMES", setting});
    // The three cases these counts are about, whatever other cases are declared.
    const finished_program suite =
        run_suite({"--show-output", "--exact", "message_file_body_accepted",
                   "positional_mangled_body_rejected", "stdin_body_accepted"},
                  environment);
    EXPECT_EQ(suite.exit_code(), 101u);
    // With the setting left out the one failing case is kept, so the count is 1; "none" gives 0
    // and "all" gives 3.
    const std::size_t expected = std::string_view(setting) == "none"  ? 0
                                 : std::string_view(setting) == "all" ? 3
                                                                      : 1;
    // Each named as its entry in outputs.zip, the zip Bazel makes of the outputs folder: the
    // folder itself is gone with the test's sandbox. The replay line names the script in the
    // unzipped entry, and the launch lines say which vell it runs.
    const std::vector<std::string> kept = kept_folders(suite.out);
    ASSERT_EQ(kept.size(), expected) << suite.out;
    constexpr std::string_view in_zip = "/ in outputs.zip";
    for (const std::string& line : kept) {
      ASSERT_TRUE(line.ends_with(in_zip)) << line;
      // Cuts the fixed ending off the line to get the folder's name: "stdin_body_accepted/ in
      // outputs.zip" becomes "stdin_body_accepted". The assertion above has to come first, because
      // the subtraction would wrap around on a line shorter than the ending.
      const std::string entry = line.substr(0, line.size() - in_zip.size());
      EXPECT_TRUE(os::is_regular_file(os::join_path(os::join_path(outputs, entry), "replay.sh")));
      EXPECT_NE(suite.out.find("\nreplay: sh " + entry +
                               "/replay.sh, in the folder outputs.zip is unzipped to\n"),
                std::string::npos)
          << suite.out;
    }
    // The path of the outputs folder itself must not be printed anywhere, since it means nothing
    // to a reader once the sandbox is gone.
    EXPECT_EQ(suite.out.find(outputs), std::string::npos) << suite.out;
    if (expected == 1) {
      // At this destination the folder carries the plain case name, while a home kept in the
      // temporary folder has "-" and more after it.
      EXPECT_EQ(kept[0], "positional_mangled_body_rejected/ in outputs.zip");
    }
    // Holds in each row: a kept home has left the temporary folder for the outputs, and one that
    // is not kept has been removed.
    auto left = os::list_directory(temporary.path);
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->empty());
  }
}

// Stops the suite with a signal while one case has passed and the other is still waiting for its
// tool. What stays on disk must follow the policy, and the output must name just those folders.
// Each row pairs a policy with another signal, so three signals are covered as well.
TEST(kept_home, a_stop_keeps_what_did_not_pass_and_names_only_folders_that_exist) {
  using intake_testing::stop_request;
  struct row {
    const char* policy;
    stop_request request;
    const char* signal_name;
    std::vector<std::string> kept_cases;  ///< whose folders stay, in name order
  };
  // The message-file case's tool ends at once and the case passes; the standard-input case's
  // tool hangs until the stop ends it, so that case is cut short and did not pass.
  const row rows[] = {
      {"failed", stop_request::interrupt, "SIGINT", {"stdin_body_accepted"}},
      {"all",
       stop_request::terminate,
       "SIGTERM",
       {"message_file_body_accepted", "stdin_body_accepted"}},
      {"none", stop_request::hang_up, "SIGHUP", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.policy);
    hostile_temporary_folder temporary;
    const std::string tools = temporary.scratch.at("tools");
    const std::string infrastructure = temporary.scratch.at("infrastructure");
    const std::string report = temporary.scratch.at("report.xml");
    ASSERT_TRUE(os::create_directory(tools).ok());
    launch_description launch;
    launch.program = INTAKE_SUITE_PATH;
    launch.add_arguments({"--test-threads", "2", "--show-output", "--exact",
                          "message_file_body_accepted", "stdin_body_accepted"});
    // FAKE_TOOL_HANG would hold up both tools; FAKE_TOOL_HANG_SKIP exempts the launch that has
    // --message-file among its arguments. Each tool that starts leaves an entry in the folder
    // named by FAKE_TOOL_PID_DIR, which is how the test learns that the hanging one is running.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"TMPDIR", temporary.path},
             {"INTAKE_KEEP_HOMES", r.policy},
             {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
             {"FAKE_TOOL_HANG", "1"},
             {"FAKE_TOOL_HANG_SKIP", "--message-file"},
             {"FAKE_TOOL_SLEEP_MS", "0"},
             {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"},
             {"FAKE_TOOL_PID_DIR", tools},
             {"DOCKET_JUNIT_FILE", report},
             {"TEST_INFRASTRUCTURE_FAILURE_FILE", infrastructure}}) {
      launch.set_environment(name, value);
    }
    auto started = intake_testing::guarded_child::start(launch);
    ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
    intake_testing::guarded_child& suite = **started;
    suite.process().standard_input().close();
    // The state under test: one case has passed, the other's tool hangs.
    std::string out;
    // Reading up to this line proves that the first case is finished. The text read is kept in out
    // and the rest is appended after the stop, so the later searches see the whole output.
    ASSERT_TRUE(intake_testing::read_until(suite.process().standard_output(),
                                           "test message_file_body_accepted ... ok\n", out))
        << out;
    // Two entries are one from the tool that has ended and one from the tool that hangs. A stop
    // sent before the second appeared could arrive before that case had launched anything, and the
    // message about vell running would then be missing.
    ASSERT_TRUE(intake_testing::wait_for_entries(tools, 2)) << "the hanging tool never started";
    ASSERT_TRUE(intake_testing::send_stop_request(suite.id(), r.request).ok());
    out += intake_testing::read_to_end(suite.process().standard_output());
    const std::string err = intake_testing::read_to_end(suite.process().standard_error());
    auto ended = suite.wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(ended->ended_by_guard) << "the stop did not end the run";
    // The suite must end by a signal, as an interrupted program does, and not with an ordinary
    // exit code such as the 101 of a failed run.
    EXPECT_NE(ended->status.signal, 0) << "exit code " << ended->status.code;

    // The cut-short case is not judged on the status of the tool the suite ended.
    EXPECT_NE(out.find("test stdin_body_accepted ... FAILED\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("the run was stopped by ") + r.signal_name +
                       " while vell was running (for "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("status=ExitStatus"), std::string::npos) << out;
    // A stop leaves no report, and is no infrastructure failure.
    EXPECT_FALSE(os::path_exists(report));
    EXPECT_EQ(out.find("io error"), std::string::npos) << out;
    EXPECT_EQ(err.find("io error"), std::string::npos) << err;
    EXPECT_FALSE(os::path_exists(infrastructure));

    auto left = os::list_directory(temporary.path);
    ASSERT_TRUE(left.ok());
    // A directory listing comes in no promised order, while kept_cases is written in name order.
    // After sorting, the two can be compared index by index, and the size check before the loop
    // keeps both indexes in range.
    std::sort(left->begin(), left->end());
    ASSERT_EQ(left->size(), r.kept_cases.size()) << out;
    for (std::size_t i = 0; i < left->size(); ++i) {
      EXPECT_TRUE((*left)[i].starts_with(r.kept_cases[i] + "-")) << (*left)[i];
    }
    // Every case's output shows (--show-output), so every kept folder is named.
    const std::vector<std::string> named = kept_folders(out);
    EXPECT_EQ(named.size(), left->size()) << out;
    for (const std::string& folder : named)
      EXPECT_TRUE(os::path_exists(os::join_path(folder, "home"))) << folder;
  }
}

/// The variables a FAKE_TOOL_ENVIRONMENT listing holds, with `home` written <HOME> where a value
/// starts with it.
std::map<std::string, std::string> listed_variables(const std::string& path,
                                                    const std::string& home) {
  // Stays empty when the listing cannot be read, so a caller's comparison fails instead of the
  // helper.
  std::map<std::string, std::string> variables;
  const auto text = os::read_file(path);
  if (!text) return variables;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    // Steps over the entry and the NUL after it. The limit matters for a last entry without a NUL:
    // with "A=1\0B=2" the first step removes 4 bytes, and the second removes 3 where entry.size()
    // + 1 would be 4, past the end.
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    const auto equals = entry.find('=');
    // Splits at the first '=', so a value may contain more of them. For an entry with no '=' the
    // sum wraps round to 0, and the whole entry becomes both name and value.
    std::string value(entry.substr(equals + 1));
    // Two launches run in different homes, so their paths have to be made equal before the
    // listings are compared. Only a home at the start of a value is replaced; one further inside
    // is left as it is.
    if (value.starts_with(home)) value = "<HOME>" + value.substr(home.size());
    variables[std::string(entry.substr(0, equals))] = value;
  }
  return variables;
}

// Compares the full set of variables the tool saw in the suite with the set it sees in a replay.
// Comparing whole maps catches a variable that is missing, changed or added.
TEST(kept_home, replay_sets_exactly_the_variables_vell_got_and_those_given_win) {
  hostile_temporary_folder temporary;
  const std::string suite_listing = temporary.scratch.at("suite.env");
  // Holds what is hard to carry through a shell script: a line break, both kinds of quotes, and
  // two bytes that are not valid UTF-8.
  const std::string odd_value = "two\nlines 'single' \"double\" \xff\xfe";
  const finished_program suite =
      run_suite({"--exact", "stdin_body_accepted"}, {{"TMPDIR", temporary.path},
                                                     {"INTAKE_KEEP_HOMES", "failed"},
                                                     {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                                     {"FAKE_TOOL_EXIT", "3"},
                                                     {"FAKE_TOOL_ENVIRONMENT", suite_listing},
                                                     {"TZ", "Replay/Zone"},
                                                     {"VELL_NOTE", odd_value},
                                                     {"VELL_GIVEN", "recorded"}});
  EXPECT_EQ(suite.exit_code(), 101u);
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 1u) << suite.out;
  // Starts from what the suite's tool really received. Only the two variables given on the
  // replay's command line are changed below, so all others must come out of the script as
  // recorded.
  auto expected = listed_variables(suite_listing, os::join_path(kept[0], "home"));
  // These two checks make sure that the suite passed the variables on to the tool. If it had
  // dropped them, both listings would lack them and still agree.
  ASSERT_EQ(expected["TZ"], "Replay/Zone");
  ASSERT_EQ(expected["VELL_NOTE"], odd_value);
  expected["VELL_GIVEN"] = "given";
  const std::string replay_listing = temporary.scratch.at("replay.env");
  expected["FAKE_TOOL_ENVIRONMENT"] = replay_listing;

  // Under an empty environment, and under one with a variable the launch did not have.
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "env -i" : "a stray variable");
    launch_description replay;
    // env sets up the surroundings of the script: with -i it clears them, VELL_STRAY included, and
    // without it VELL_STRAY reaches the shell. The expected map is the same in both rounds, so the
    // script itself has to keep the stray variable from vell, along with any that the shell adds.
    replay.program = "/usr/bin/env";
    if (empty) replay.add_argument("-i");
    replay.add_arguments({"/bin/sh", os::join_path(kept[0], "replay.sh"),
                          "FAKE_TOOL_ENVIRONMENT=" + replay_listing, "VELL_GIVEN=given"});
    replay.set_environment("VELL_STRAY", "not for vell");
    const finished_program replayed = run(replay);
    EXPECT_EQ(replayed.exit_code(), 3u) << replayed.err;
    EXPECT_EQ(listed_variables(replay_listing, os::join_path(kept[0], "replay-home")), expected);
  }
}

// Covers two things the launch lines must cope with: paths with a byte that is not text, and a
// tool that cannot be started. Both rows use the same Latin-1 temporary folder, so the path checks
// apply to each.
TEST(kept_home, launch_lines_show_path_bytes_that_are_not_text_and_a_launch_that_never_started) {
  intake_testing::scratch_folder scratch{"lines "};
  const std::string temporary = scratch.at("caf\xe9");
  ASSERT_TRUE(os::create_directory(temporary).ok());
  // A lone 0xE9 is an accented letter in Latin-1 but not valid UTF-8. The link made below gives
  // the fake tool a name with that byte in it.
  const std::string latin_tool = scratch.at("vell\xe9");
  // Written without being made executable, so the launch itself fails and the status line has to
  // say "not started".
  const std::string idle_tool = scratch.at("not-executable");
  ASSERT_TRUE(os::write_file(idle_tool, "#!/bin/sh\n").ok());
  launch_description link;
  link.program = "/bin/ln";
  link.add_arguments({"-s", INTAKE_FAKE_TOOL_PATH, latin_tool});
  ASSERT_EQ(run(link).exit_code(), 0u);
  struct row {
    std::string tool;
    std::string status;
  };
  for (const row& entry :
       {row{latin_tool, "status: exit code 3\n"}, row{idle_tool, "status: not started: "}}) {
    SCOPED_TRACE(entry.status);
    const finished_program suite =
        run_suite({"--exact", "message_file_body_accepted"}, {{"TMPDIR", temporary},
                                                              {"INTAKE_KEEP_HOMES", "failed"},
                                                              {"INTAKE_TOOL_vell", entry.tool},
                                                              {"FAKE_TOOL_EXIT", "3"}});
    EXPECT_EQ(suite.exit_code(), 101u);
    EXPECT_NE(suite.out.find("vell: " + os::debug_quote_bytes(entry.tool) + " (from "),
              std::string::npos)
        << suite.out;
    // The message file is in the Latin-1 folder: its bytes show, as the kept folder's do.
    const std::string quoted = os::debug_quote_bytes(temporary);
    // Takes off the surrounding quotes, because in the output this path is only the beginning of a
    // longer quoted one and has no closing quote after it.
    const std::string shown = quoted.substr(1, quoted.size() - 2);
    EXPECT_NE(suite.out.find("\", \"--message-file\", \"" + shown + "/"), std::string::npos)
        << suite.out;
    EXPECT_NE(suite.out.find("body: in the message file \"" + shown + "/"), std::string::npos)
        << suite.out;
    // These bytes are the replacement character in UTF-8, which a lossy conversion to text would
    // put where the path has 0xE9.
    EXPECT_EQ(suite.out.find("\xef\xbf\xbd"), std::string::npos) << "a U+FFFD in " << suite.out;
    EXPECT_NE(suite.out.find(entry.status), std::string::npos) << suite.out;
    // A launch that failed to start has an outcome of its own and must not be reported as one that
    // was still running.
    EXPECT_EQ(suite.out.find("status: did not end"), std::string::npos) << suite.out;
  }
}

// When a stop cuts a case short, its message points to the settings that would tell more. Such a
// hint is expected only while its setting is unset, so the hints are counted with neither variable
// set and then with both.
TEST(kept_home, a_stop_names_in_each_case_it_cut_short_the_settings_that_show_more) {
  struct row {
    std::vector<os::environment_variable> settings;
    std::size_t keep_named;
    std::size_t timeout_named;
  };
  // Neither set: each of the three stopped cases names both; both set: neither.
  for (const row& r :
       {row{{}, 3, 3},
        row{{{"INTAKE_KEEP_HOMES", "failed"}, {"INTAKE_LAUNCH_TIMEOUT", "600"}}, 0, 0}}) {
    SCOPED_TRACE(r.keep_named);
    hostile_temporary_folder temporary;
    const std::string tools = temporary.scratch.at("tools");
    ASSERT_TRUE(os::create_directory(tools).ok());
    launch_description launch;
    launch.program = INTAKE_SUITE_PATH;
    // Three threads for three cases: their tools all hang, so with fewer threads some case would
    // never start and the wait for three entries would fail.
    launch.add_arguments({"--test-threads", "3", "--exact", "message_file_body_accepted",
                          "positional_mangled_body_rejected", "stdin_body_accepted"});
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"TMPDIR", temporary.path},
             {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
             {"FAKE_TOOL_HANG", "1"},
             {"FAKE_TOOL_PID_DIR", tools}}) {
      launch.set_environment(name, value);
    }
    for (const auto& variable : r.settings) launch.set_environment(variable.name, variable.value);
    auto started = intake_testing::guarded_child::start(launch);
    ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
    intake_testing::guarded_child& suite = **started;
    suite.process().standard_input().close();
    ASSERT_TRUE(intake_testing::wait_for_entries(tools, 3)) << "the hanging tools never started";
    ASSERT_TRUE(
        intake_testing::send_stop_request(suite.id(), intake_testing::stop_request::interrupt)
            .ok());
    const std::string out = intake_testing::read_to_end(suite.process().standard_output());
    (void)intake_testing::read_to_end(suite.process().standard_error());
    auto ended = suite.wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(ended->ended_by_guard) << "the stop did not end the run";
    const auto count = [&out](std::string_view text) {
      std::size_t found = 0;
      // The search resumes one character after each match, so the loop ends and each occurrence is
      // counted once. Counting matters because a single find would not show that each of the three
      // cases names the setting.
      for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
      return found;
    };
    EXPECT_EQ(count("while vell was running"), 3u) << out;
    EXPECT_EQ(count("INTAKE_KEEP_HOMES=failed"), r.keep_named) << out;
    EXPECT_EQ(count("INTAKE_LAUNCH_TIMEOUT"), r.timeout_named) << out;
  }
}

// Replays a crashing launch with gdb as the given command. The commands typed on the terminal must
// reach gdb while vell still reads its recorded body, so the script has to keep the two inputs
// apart.
TEST(kept_home, gdb_on_a_terminal_runs_the_replayed_launch_with_its_body) {
  for (const char* needed : {"/usr/bin/gdb", "/usr/bin/script"}) {
    if (!os::path_exists(needed)) GTEST_SKIP() << needed << " is not installed";
  }
  hostile_temporary_folder temporary;
  const finished_program suite =
      run_suite({"--exact", "stdin_body_accepted"}, {{"TMPDIR", temporary.path},
                                                     {"INTAKE_KEEP_HOMES", "failed"},
                                                     {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                                     {"FAKE_TOOL_CRASH", "1"}});
  EXPECT_EQ(suite.exit_code(), 101u);
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 1u) << suite.out;
  const std::string record = temporary.scratch.at("gdb.record");
  // script gives gdb a terminal of its own; what it is sent is typed on that terminal, so gdb,
  // not vell, reads the commands.
  launch_description terminal;
  terminal.program = "/usr/bin/script";
  // The paths come in through environment variables, so the hostile folder name needs no quoting
  // inside this command. The -nx option keeps gdb from reading start-up files, and turning styles
  // off keeps colour codes out of the text searched below. The final /dev/null is where script
  // puts its own transcript.
  terminal.add_arguments({"-qec",
                          "exec sh \"$REPLAY\" FAKE_TOOL_RECORD=\"$RECORD\" gdb -nx -q -ex "
                          "'set style enabled off' --args \"$VELL\"",
                          "/dev/null"});
  terminal.set_environment("REPLAY", os::join_path(kept[0], "replay.sh"));
  terminal.set_environment("RECORD", record);
  terminal.set_environment("VELL", INTAKE_FAKE_TOOL_PATH);
  intake_testing::run_settings typed;
  // Runs the program up to the crash, prints the stack and leaves. The last "y" answers gdb's
  // question whether to quit while the crashed program is still being debugged.
  typed.standard_input = "run\nbt\nquit\ny\n";
  const finished_program debugged = intake_testing::run_to_end(terminal, typed);
  EXPECT_NE(debugged.out.find("Program received signal SIGSEGV"), std::string::npos)
      << debugged.out;
  EXPECT_NE(debugged.out.find("crash_for_the_debugger"), std::string::npos) << debugged.out;
  // vell got its recorded body on its standard input.
  const auto replayed = read_tool_record(record, os::join_path(kept[0], "replay-home"));
  ASSERT_TRUE(replayed) << "vell left no record under gdb: " << debugged.out;
  const auto input = std::find_if(replayed->begin(), replayed->end(),
                                  [](const auto& entry) { return entry.first == "stdin"; });
  // Checked before the entry is used: a record without a "stdin" entry would leave an end
  // iterator, which must not be dereferenced.
  ASSERT_NE(input, replayed->end());
  EXPECT_EQ(input->second, *os::read_file(os::join_path(kept[0], "stdin")));
  // Two empty texts would also be equal, so this makes sure that a body really was passed.
  EXPECT_FALSE(input->second.empty());
}

// Ends the suite in the middle of copying a large home to the outputs. Whatever the moment, a
// folder under the case's name must be complete, which means the copy may take that name only once
// it is finished.
TEST(kept_home, a_suite_killed_while_it_copies_a_kept_home_leaves_no_half_copy_under_the_case) {
  // The copy is made when the outputs are on another file system than the homes: the homes
  // go to a memory file system where there is one.
  if (!os::path_exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm to make the homes on";
  // Optional so that the folder can be made later, while TMPDIR points to the memory file system.
  std::optional<intake_testing::scratch_folder> homes;
  {
    const auto old = os::get_path_variable("TMPDIR");
    intake_testing::set_variable("TMPDIR", "/dev/shm");
    homes.emplace("staging ");
    // Puts TMPDIR back before the outputs folder is made, so that the two lie in different places.
    // A variable that was unset before is unset again, not left empty.
    intake_testing::set_variable(
        "TMPDIR", old.is_set() ? std::optional<std::string_view>(old.path) : std::nullopt);
  }
  intake_testing::scratch_folder outputs_scratch{"staging "};
  const std::string outputs = outputs_scratch.at("outputs");
  ASSERT_TRUE(os::create_directory(outputs).ok());
  // Makes the copy long enough for the suite to be ended during it. The tool creates this many
  // files in the home's folder "wide", and a finished copy must hold the same number.
  constexpr std::size_t files = 20000;
  launch_description launch;
  launch.program = INTAKE_SUITE_PATH;
  launch.add_arguments({"--exact", "stdin_body_accepted"});
  // INTAKE_KEEP_HOMES is not set: with Bazel's variables present a failed case's home is kept
  // anyway, and exit code 3 makes this case fail.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"TEST_TMPDIR", homes->path()},
           {"TEST_UNDECLARED_OUTPUTS_DIR", outputs},
           {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
           {"FAKE_TOOL_EXIT", "3"},
           {"FAKE_TOOL_WIDE_TREE", std::to_string(files)}}) {
    launch.set_environment(name, value);
  }
  auto started = intake_testing::guarded_child::start(launch);
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  intake_testing::guarded_child& suite = **started;
  suite.process().standard_input().close();
  // The first folder in the outputs is the staging one; the suite is killed once it is there.
  ASSERT_TRUE(intake_testing::wait_for_entries(outputs, 1)) << "nothing was kept";
  suite.process().terminate();
  (void)intake_testing::read_to_end(suite.process().standard_output());
  (void)intake_testing::read_to_end(suite.process().standard_error());
  ASSERT_TRUE(suite.wait().ok());

  auto left = os::list_directory(outputs);
  ASSERT_TRUE(left.ok());
  // The check holds wherever the stop lands. If the copy was cut short, only a name starting with
  // "." is left and it is skipped; if it had just finished, the folder is examined in full.
  for (const std::string& name : *left) {
    if (name.starts_with(".")) continue;  // a staging copy cut short
    // A folder under the case's name is whole: its replay and every file of the home.
    const std::string folder = os::join_path(outputs, name);
    EXPECT_TRUE(os::is_regular_file(os::join_path(folder, "replay.sh"))) << name;
    auto copied = os::list_directory(os::join_path(folder, "home/wide"));
    ASSERT_TRUE(copied.ok()) << name;
    EXPECT_EQ(copied->size(), files) << name;
  }
}

}  // namespace
}  // namespace intake
