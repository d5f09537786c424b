// Kept homes and their replay scripts, through the built suite: which homes stay, where, and
// that a replay gives the tool the launch the suite gave it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/filesystem.h"
#include "support/launch.h"
#include "testing/scratch_folder.h"

namespace intake {
namespace {

/// A folder name holding what a shell would run if it were not quoted.
constexpr std::string_view hostile_name = "we ird $x `y` ;'q\"";

struct run_result {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
};

run_result run(launch_description launch) {
  auto outcome = run_to_completion(launch);
  EXPECT_TRUE(outcome.ok()) << os::debug_form(outcome.failure());
  if (!outcome) return {};
  return {outcome->exit_code(), std::string(outcome->stdout_bytes.view()),
          std::string(outcome->stderr_bytes.view())};
}

/// Runs the suite with the variables in `environment` set for it.
run_result run_suite(const std::vector<std::string>& arguments,
                     const std::vector<os::environment_variable>& environment) {
  launch_description launch;
  launch.program = INTAKE_SUITE_PATH;
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(std::move(launch));
}

/// Runs a replay script with `sh`, with its first argument when one is given.
run_result run_replay(const std::string& folder,
                      const std::vector<os::environment_variable>& environment,
                      const std::vector<std::string>& arguments = {}) {
  launch_description launch;
  launch.program = "/bin/sh";
  launch.add_argument(os::join_path(folder, "replay.sh"));
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(std::move(launch));
}

/// The folders the output names in its "home kept: PATH" lines, in order.
std::vector<std::string> kept_folders(const std::string& output) {
  std::vector<std::string> folders;
  constexpr std::string_view marker = "home kept: ";
  for (std::size_t at = output.find(marker); at != std::string::npos;
       at = output.find(marker, at)) {
    at += marker.size();
    folders.push_back(output.substr(at, output.find('\n', at) - at));
  }
  return folders;
}

/// The stand-in tool's record as key and bytes, with `home` written as "<HOME>".
std::vector<std::pair<std::string, std::string>> record_entries(const std::string& path,
                                                                const std::string& home) {
  auto text = os::read_file(path);
  EXPECT_TRUE(text.ok()) << "no record at " << path;
  std::vector<std::pair<std::string, std::string>> entries;
  if (!text) return entries;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto key_end = rest.find('\n');
    const auto count_end = rest.find('\n', key_end + 1);
    const std::string key(rest.substr(0, key_end));
    const std::size_t count = std::stoul(std::string(rest.substr(key_end + 1, count_end)));
    std::string bytes(rest.substr(count_end + 1, count));
    if (bytes.starts_with(home)) bytes = "<HOME>" + bytes.substr(home.size());
    entries.emplace_back(key, std::move(bytes));
    rest.remove_prefix(count_end + 1 + count + 1);
  }
  return entries;
}

/// A scratch folder with a folder of the hostile name in it, where the suite makes its homes.
struct hostile_temporary_folder {
  intake_testing::scratch_folder scratch{"keep "};
  std::string path = scratch.at(hostile_name);
  hostile_temporary_folder() { EXPECT_TRUE(os::create_directory(path).ok()); }
};

TEST(kept_home, replay_gives_the_tool_the_launch_of_each_failed_case) {
  for (const char* name :
       {"stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected"}) {
    SCOPED_TRACE(name);
    hostile_temporary_folder temporary;
    const std::string suite_record = temporary.scratch.at("suite.record");
    const run_result suite =
        run_suite({"--exact", name}, {{"TMPDIR", temporary.path},
                                      {"INTAKE_KEEP_HOMES", "failed"},
                                      {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                      {"FAKE_TOOL_EXIT", "3"},
                                      {"FAKE_TOOL_RECORD", suite_record}});
    EXPECT_EQ(suite.status, 101u);
    const std::vector<std::string> kept = kept_folders(suite.out);
    ASSERT_EQ(kept.size(), 1u) << suite.out;
    EXPECT_EQ(os::parent_path(kept[0]), temporary.path);

    // Moved elsewhere, as a downloaded artefact is; replayed twice from there.
    const std::string moved = temporary.scratch.at("moved $`;' folder");
    ASSERT_TRUE(os::rename_path(kept[0], moved).ok());
    const std::string home_after =
        *os::read_file(os::join_path(moved, "home/.claude/settings.json"));
    for (int round = 0; round < 2; ++round) {
      const std::string replay_record = temporary.scratch.at("replay.record");
      const run_result replay =
          run_replay(moved, {{"FAKE_TOOL_EXIT", "3"}, {"FAKE_TOOL_RECORD", replay_record}},
                     {INTAKE_FAKE_TOOL_PATH});
      EXPECT_EQ(replay.status, 3u) << replay.err;
      EXPECT_EQ(record_entries(replay_record, os::join_path(moved, "replay-home")),
                record_entries(suite_record, os::join_path(kept[0], "home")));
    }
    EXPECT_EQ(*os::read_file(os::join_path(moved, "home/.claude/settings.json")), home_after);
  }
}

TEST(kept_home, replay_with_the_real_vell_exits_as_each_case_expects) {
  hostile_temporary_folder temporary;
  const run_result suite =
      run_suite({"--test-threads", "1", "--show-output"}, {{"TMPDIR", temporary.path},
                                                           {"INTAKE_KEEP_HOMES", "all"},
                                                           {"INTAKE_TOOL_vell", INTAKE_VELL_PATH}});
  EXPECT_EQ(suite.status, 0u) << suite.out;
  const std::vector<std::string> kept = kept_folders(suite.out);
  ASSERT_EQ(kept.size(), 3u) << suite.out;
  // In table order: message file, positional, standard input.
  const std::vector<std::pair<std::uint32_t, std::string>> expected{
      {0u, "NEW-ALARM-SCHEDULED"}, {1u, "MSYS-mangled"}, {0u, "NEW-ALARM-SCHEDULED"}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // INTAKE_TOOL_vell wins over the argument.
    const run_result replay =
        run_replay(kept[i], {{"INTAKE_TOOL_vell", INTAKE_VELL_PATH}}, {"/no/such/vell"});
    EXPECT_EQ(replay.status != 0, expected[i].first != 0) << kept[i] << replay.err;
    EXPECT_NE(replay.err.find(expected[i].second), std::string::npos) << replay.err;
  }
}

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
    if (entry.setting) environment.push_back({"INTAKE_KEEP_HOMES", entry.setting});
    const run_result suite = run_suite({"--show-output"}, environment);
    EXPECT_EQ(suite.status, 101u);
    const std::vector<std::string> kept = kept_folders(suite.out);
    EXPECT_EQ(kept.size(), entry.kept) << suite.out;
    auto left = os::list_directory(temporary.path);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->size(), entry.kept);
    if (entry.kept == 1) {
      EXPECT_NE(suite.out.find("positional_mangled_body_rejected stdout"), std::string::npos);
    }
  }
}

TEST(kept_home, a_value_other_than_the_three_stops_the_suite_before_any_case) {
  hostile_temporary_folder temporary;
  const std::vector<os::environment_variable> environment{{"TMPDIR", temporary.path},
                                                          {"INTAKE_KEEP_HOMES", "sometimes"},
                                                          {"INTAKE_TOOL_vell", INTAKE_VELL_PATH}};
  // Refused as the runner's own variables are, before anything is listed or run.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
    const run_result suite = run_suite(arguments, environment);
    EXPECT_EQ(suite.status, 101u);
    EXPECT_EQ(suite.out, "");
    EXPECT_NE(suite.err.find("panicked at tests/suite_main.cpp:"), std::string::npos) << suite.err;
    EXPECT_NE(
        suite.err.find("\nINTAKE_KEEP_HOMES is `sometimes`, should be failed, all or none.\n"),
        std::string::npos)
        << suite.err;
  }
  // Help reads no setting.
  const run_result help = run_suite({"--help"}, environment);
  EXPECT_EQ(help.status, 0u);
  EXPECT_NE(help.out.find("--list"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST(kept_home, under_bazel_failed_homes_go_to_the_undeclared_outputs) {
  for (const char* setting : {"", "none", "all"}) {
    SCOPED_TRACE(setting);
    hostile_temporary_folder temporary;
    const std::string outputs = temporary.scratch.at("outputs");
    std::vector<os::environment_variable> environment{{"TEST_TMPDIR", temporary.path},
                                                      {"TEST_UNDECLARED_OUTPUTS_DIR", outputs},
                                                      {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
                                                      {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}};
    if (*setting != '\0') environment.push_back({"INTAKE_KEEP_HOMES", setting});
    const run_result suite = run_suite({"--show-output"}, environment);
    EXPECT_EQ(suite.status, 101u);
    const std::size_t expected = std::string_view(setting) == "none"  ? 0
                                 : std::string_view(setting) == "all" ? 3
                                                                      : 1;
    const std::vector<std::string> kept = kept_folders(suite.out);
    ASSERT_EQ(kept.size(), expected) << suite.out;
    for (const std::string& folder : kept) {
      EXPECT_EQ(os::parent_path(folder), outputs);
      EXPECT_TRUE(os::is_regular_file(os::join_path(folder, "replay.sh")));
    }
    if (expected == 1) {
      EXPECT_EQ(os::last_component(kept[0]), "positional_mangled_body_rejected");
    }
    auto left = os::list_directory(temporary.path);
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->empty());
  }
}

}  // namespace
}  // namespace intake
