// Kept homes on Windows, through the built suite: a replay.cmd beside each kept home gives the
// tool the launch the suite gave it, run by cmd from a folder whose name cmd would otherwise
// take for commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/child_environment.h"
#include "os/environment.h"
#include "os/filesystem.h"
#include "support/launch.h"
#include "support/replay_script.h"
#include "testing/kept_folders.h"
#include "testing/program_runs.h"
#include "testing/scratch_folder.h"
#include "testing/tool_record.h"

namespace intake {
namespace {

using intake_testing::kept_folders;
using intake_testing::read_tool_record;

/// A folder name that cmd would split, escape or expand if the script let it read the name as
/// commands. No '%': wine's cmd expands variables again in what %~dp0 gives (Windows does
/// not), so such a folder cannot be tested here.
constexpr std::string_view hostile_name = "we ird & ^ ! ;'()`$ q";

using intake_testing::finished_program;

finished_program run(const launch_description& launch) {
  return intake_testing::run_to_end(launch);
}

/// `program` with `arguments`, the variables in `environment` set for it.
finished_program run_with(std::string program, const std::vector<std::string>& arguments,
                          const std::vector<os::environment_variable>& environment) {
  launch_description launch;
  launch.program = std::move(program);
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(launch);
}

/// `text` as a batch file's line holds it inside quotes: percent signs doubled.
std::string in_batch_quotes(std::string_view text) {
  std::string line;
  for (char c : text) line += c == '%' ? std::string("%%") : std::string(1, c);
  return line;
}

/// A scratch folder for the suite's homes, named as cmd would misread, and beside it a plain
/// folder with a batch file that runs a replay.cmd as a user at a prompt would type it.
struct replay_folders {
  intake_testing::scratch_folder scratch{"keepcmd"};
  std::string temporary = scratch.at(hostile_name);
  std::string driver = scratch.at("replay_driver.cmd");
  replay_folders() { EXPECT_TRUE(os::create_directory(temporary).ok()); }

  /// Runs `kept`\replay.cmd through cmd with `argument` (none when empty).
  finished_program replay(const std::string& kept, const std::string& argument,
                          const std::vector<os::environment_variable>& environment) const {
    return replay_typed(kept, argument.empty() ? "" : "\"" + in_batch_quotes(argument) + "\"",
                        environment);
  }

  /// Runs `kept`\replay.cmd through cmd with `typed` after it, as a user would type it.
  finished_program replay_typed(const std::string& kept, const std::string& typed,
                                const std::vector<os::environment_variable>& environment) const {
    std::string line = "@\"" + in_batch_quotes(os::join_path(kept, "replay.cmd")) + "\"";
    if (!typed.empty()) line += " " + typed;
    EXPECT_TRUE(os::write_file(driver, line + "\r\n").ok());
    const std::string shell =
        os::get_variable("ComSpec").value_or("C:\\windows\\system32\\cmd.exe");
    return run_with(shell, {"/d", "/c", driver}, environment);
  }
};

TEST(kept_home_cmd, replay_cmd_gives_the_tool_the_launch_of_each_failed_case) {
  for (const char* name :
       {"stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected"}) {
    SCOPED_TRACE(name);
    replay_folders folders;
    const std::string suite_record = folders.scratch.at("suite.record");
    const finished_program suite = run_with(INTAKE_SUITE_PATH, {"--exact", name},
                                            {{"TMP", folders.temporary},
                                             {"TEMP", folders.temporary},
                                             {"INTAKE_KEEP_HOMES", "failed"},
                                             {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                             {"FAKE_TOOL_EXIT", "3"},
                                             {"FAKE_TOOL_RECORD", suite_record}});
    EXPECT_EQ(suite.exit_code(), 101u);
    const std::vector<std::string> kept = kept_folders(suite.out);
    ASSERT_EQ(kept.size(), 1u) << suite.out;
    EXPECT_EQ(os::parent_path(kept[0]), folders.temporary);
    const auto recorded = read_tool_record(suite_record, os::join_path(kept[0], "home"));
    ASSERT_TRUE(recorded) << "the suite's launch left no record";

    // Twice, each in a fresh copy of the home; the tool given as the argument. The replay
    // has the launch's variables, FAKE_TOOL_RECORD among them, whatever its own environment.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(os::remove_file(suite_record).ok());
      const finished_program replay =
          folders.replay(kept[0], INTAKE_FAKE_TOOL_PATH,
                         {{"FAKE_TOOL_EXIT", "9"}, {"FAKE_TOOL_RECORD", "C:\\elsewhere"}});
      EXPECT_EQ(replay.exit_code(), 3u) << replay.out << replay.err;
      const auto replayed = read_tool_record(suite_record, os::join_path(kept[0], "replay-home"));
      ASSERT_TRUE(replayed) << "the replay's launch left no record: " << replay.err;
      EXPECT_EQ(*replayed, *recorded);
    }
  }
}

TEST(kept_home_cmd, replay_cmd_runs_the_vell_chosen_and_passes_its_outputs_and_status) {
  replay_folders folders;
  // The stand-in's variables are the launch's (vell pays them no heed), so a replay of the
  // stand-in has them.
  const std::string record = folders.scratch.at("command.record");
  const finished_program suite =
      run_with(INTAKE_SUITE_PATH, {"--exact", "stdin_body_accepted", "--show-output"},
               {{"TMP", folders.temporary},
                {"TEMP", folders.temporary},
                {"INTAKE_KEEP_HOMES", "all"},
                {"INTAKE_TOOL_vell", INTAKE_VELL_PATH},
                {"FAKE_TOOL_EXIT", "7"},
                {"FAKE_TOOL_STDOUT", "out\\n"},
                {"FAKE_TOOL_STDERR", "err\\n"},
                {"FAKE_TOOL_RECORD", record}});
  EXPECT_EQ(suite.exit_code(), 0u) << suite.out;
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 1u) << suite.out;
  const std::vector<os::environment_variable> stand_in{};
  struct row {
    const char* what;
    std::string argument;
    std::vector<os::environment_variable> environment;
    std::uint32_t status;
    const char* error_marker;
  };
  std::vector<os::environment_variable> overridden = stand_in;
  overridden.push_back({"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH});
  std::vector<os::environment_variable> missing_named = stand_in;
  missing_named.push_back({"INTAKE_TOOL_vell", "C:\\no\\such\\vell.exe"});
  for (const row& entry : {
           row{"the one the suite ran", "", {}, 0u, "NEW-ALARM-SCHEDULED"},
           row{"the argument", INTAKE_FAKE_TOOL_PATH, stand_in, 7u, "err\n"},
           row{"the argument over INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH, missing_named, 7u,
               "err\n"},
           row{"INTAKE_TOOL_vell", "", overridden, 7u, "err\n"},
           row{"INTAKE_TOOL_vell that is not there", "", missing_named, 127u,
               "replay.cmd: there is no vell at C:\\no\\such\\vell.exe (INTAKE_TOOL_vell).\r\n"
               "Name one: replay.cmd C:\\path\\to\\vell.exe, or set "
               "INTAKE_TOOL_vell=C:\\path\\to\\vell.exe"},
       }) {
    SCOPED_TRACE(entry.what);
    const finished_program replay = folders.replay(kept[0], entry.argument, entry.environment);
    EXPECT_EQ(replay.exit_code(), entry.status) << replay.out << replay.err;
    EXPECT_NE(replay.err.find(entry.error_marker), std::string::npos) << replay.err;
    if (entry.status == 7u) {
      EXPECT_EQ(replay.out, "out\n");
    }
  }
  // A command of several words runs in place of the vell, the launch's arguments after it.
  ASSERT_TRUE(os::remove_file(record).ok());
  const finished_program replay = folders.replay_typed(
      kept[0], "\"" + in_batch_quotes(INTAKE_FAKE_TOOL_PATH) + "\" --first", overridden);
  EXPECT_EQ(replay.exit_code(), 7u) << replay.out << replay.err;
  const auto replayed = read_tool_record(record, os::join_path(kept[0], "replay-home"));
  ASSERT_TRUE(replayed) << "the command left no record: " << replay.err;
  ASSERT_GE(replayed->size(), 2u);
  EXPECT_EQ((*replayed)[0], (std::pair<std::string, std::string>{"arg", "--first"}));
  EXPECT_EQ((*replayed)[1], (std::pair<std::string, std::string>{"arg", "new-alarm"}));
}

TEST(kept_home_cmd, replay_cmd_passes_every_argument_and_variable_as_data) {
  replay_folders folders;
  const std::string kept = os::join_path(folders.temporary, "kept");
  const std::string home = os::join_path(kept, "home");
  ASSERT_TRUE(os::create_directory(kept).ok());
  ASSERT_TRUE(os::create_directory(os::join_path(kept, "before")).ok());
  ASSERT_TRUE(os::write_file(os::join_path(kept, "before\\msg.txt"), "a message").ok());
  ASSERT_TRUE(os::write_file(os::join_path(kept, "stdin"), "the body\n").ok());
  // What cmd would take for commands, expansions or escapes, and what the C runtime's
  // splitting would take for quotes; %~H and %~V also name the script's own FOR variables
  // unless it picks others.
  const std::vector<std::string> arguments{
      "plain",  "two words",   "x\"y",    "&|<>()^",          "%PATH%",
      "!PATH!", "%~dp0 %1 %*", "%~H %~V", "tail\\",           "q\"&\"",
      "",       "`$(x)`;$y",   "a^^b",    home + "\\msg.txt", home};
  recorded_launch recorded;
  recorded.home = home;
  recorded.launch.program = INTAKE_FAKE_TOOL_PATH;
  recorded.launch.add_arguments(arguments);
  recorded.launch.set_environment("HOME", home);
  recorded.launch.set_environment("USERPROFILE", home);
  recorded.launch.set_environment("TORV_HOME", home + "\\torv & ^ %PATH% !x!");
  recorded.launch.set_environment("FAKE_TOOL_INHERITED", "\"quoted\" & ^ %PATH% !x! )");
  recorded.launch.set_standard_input("the body\n");
  const std::string record = folders.scratch.at("replay.record");
  recorded.launch.set_environment("FAKE_TOOL_RECORD", record);
  recorded.environment = os::environment_of_child(recorded.launch);
  ASSERT_TRUE(os::write_file(os::join_path(kept, "replay.cmd"), cmd_replay_script(recorded)).ok());

  const finished_program replay = folders.replay(kept, "", {});
  EXPECT_EQ(replay.exit_code(), 0u) << replay.out << replay.err;
  const auto replayed = read_tool_record(record, os::join_path(kept, "replay-home"));
  ASSERT_TRUE(replayed) << "the replay's launch left no record: " << replay.err;
  intake_testing::tool_record expected;
  for (const std::string& argument : arguments) {
    expected.emplace_back(
        "arg", argument.starts_with(home) ? "<HOME>" + argument.substr(home.size()) : argument);
  }
  expected.emplace_back("stdin", "the body\n");
  expected.emplace_back("HOME", "<HOME>");
  expected.emplace_back("USERPROFILE", "<HOME>");
  expected.emplace_back("TORV_HOME", "<HOME>\\torv & ^ %PATH% !x!");
  expected.emplace_back("FAKE_TOOL_INHERITED", "\"quoted\" & ^ %PATH% !x! )");
  expected.emplace_back("msg.txt", "a message");
  EXPECT_EQ(*replayed, expected);
}

TEST(kept_home_cmd, a_launch_no_cmd_line_can_carry_gets_a_script_that_says_so) {
  replay_folders folders;
  const std::string kept = os::join_path(folders.temporary, "kept");
  ASSERT_TRUE(os::create_directory(kept).ok());
  recorded_launch recorded;
  recorded.home = os::join_path(kept, "home");
  recorded.launch.program = INTAKE_FAKE_TOOL_PATH;
  recorded.launch.add_arguments({"two\nlines"});
  ASSERT_TRUE(os::write_file(os::join_path(kept, "replay.cmd"), cmd_replay_script(recorded)).ok());
  const std::string record = folders.scratch.at("replay.record");
  const finished_program replay = folders.replay(kept, "", {{"FAKE_TOOL_RECORD", record}});
  EXPECT_EQ(replay.exit_code(), 125u);
  EXPECT_NE(replay.err.find("replay.cmd: cannot replay this launch from cmd"), std::string::npos)
      << replay.err;
  EXPECT_FALSE(os::path_exists(record)) << "the tool ran";
}

TEST(kept_home_cmd, replay_cmd_sets_exactly_the_variables_vell_got) {
  replay_folders folders;
  const std::string suite_listing = folders.scratch.at("suite.env");
  // ASCII: cmd reads a batch file's text beyond ASCII as UTF-8 only after chcp 65001, which
  // wine's cmd does not have.
  const std::string odd_value = "\"quoted\" & ^ %PATH% !x! )";
  const finished_program suite = run_with(INTAKE_SUITE_PATH, {"--exact", "stdin_body_accepted"},
                                          {{"TMP", folders.temporary},
                                           {"TEMP", folders.temporary},
                                           {"INTAKE_KEEP_HOMES", "failed"},
                                           {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                           {"FAKE_TOOL_EXIT", "3"},
                                           {"FAKE_TOOL_ENVIRONMENT", suite_listing},
                                           {"TZ", "Replay/Zone"},
                                           {"VELL_NOTE", odd_value}});
  EXPECT_EQ(suite.exit_code(), 101u);
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 1u) << suite.out;
  const auto listed = [](const std::string& path) {
    std::vector<std::string> entries;
    const auto text = os::read_file(path);
    if (!text) return entries;
    std::string_view rest = *text;
    while (!rest.empty()) {
      entries.emplace_back(rest.substr(0, rest.find('\0')));
      rest.remove_prefix(std::min(rest.size(), entries.back().size() + 1));
    }
    return entries;
  };
  // cmd cannot set a variable to nothing ("set X=" removes X), so an empty one is not replayed.
  std::vector<std::string> expected = listed(suite_listing);
  std::erase_if(expected, [](const std::string& entry) { return entry.ends_with("="); });
  ASSERT_NE(std::find(expected.begin(), expected.end(), "VELL_NOTE=" + odd_value), expected.end());
  ASSERT_TRUE(os::remove_file(suite_listing).ok());

  // The replay's own variables, a stray one and another TZ, reach no vell.
  const finished_program replay =
      folders.replay(kept[0], "", {{"VELL_STRAY", "not for vell"}, {"TZ", "Other/Zone"}});
  EXPECT_EQ(replay.exit_code(), 3u) << replay.out << replay.err;
  std::vector<std::string> replayed = listed(suite_listing);
  // The home variables name the fresh copy.
  const std::string home = os::join_path(kept[0], "home");
  const std::string fresh = os::join_path(kept[0], "replay-home");
  for (std::string& entry : replayed) {
    if (const auto at = entry.find(fresh); at != std::string::npos)
      entry.replace(at, fresh.size(), home);
  }
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  for (const std::string& entry : expected) {
    if (std::find(replayed.begin(), replayed.end(), entry) == replayed.end())
      missing.push_back(entry);
  }
  for (const std::string& entry : replayed) {
    if (std::find(expected.begin(), expected.end(), entry) == expected.end())
      extra.push_back(entry);
  }
  EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << testing::PrintToString(extra);
  EXPECT_EQ(replayed.size(), expected.size());
}

}  // namespace
}  // namespace intake
