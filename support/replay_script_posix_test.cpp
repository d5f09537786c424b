// The POSIX replay script run by sh: it finds its own folder under any name, runs the vell or the
// command it is given, resets its copy of the home without following links, and the suite names
// and shows the kept folders so that they can be found.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/filesystem.h"
#include "support/launch.h"
#include "support/replay_script.h"
#include "testing/program_runs.h"
#include "testing/scratch_folder.h"
#include "testing/tool_record.h"

namespace intake {
namespace {

/// A folder name holding what a shell would run if it were not quoted.
constexpr std::string_view hostile_name = "we ird $x `y` ;'q\"";

using intake_testing::finished_program;

finished_program run(const launch_description& launch) {
  return intake_testing::run_to_end(launch);
}

/// Runs `command` with `arguments` in the folder `folder`, the variables in `environment` set.
finished_program run_in(const std::string& folder, const std::vector<std::string>& command,
                        const std::vector<os::environment_variable>& environment = {}) {
  launch_description launch;
  launch.program = "/bin/sh";
  launch.add_arguments({"-c", "cd -- \"$1\" && shift && exec \"$@\"", "sh", folder});
  launch.add_arguments(command);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return run(launch);
}

/// A kept folder made as the suite makes one, for a launch of the stand-in tool with one
/// argument in the home and HOME pointing at it.
struct kept_launch {
  intake_testing::scratch_folder scratch{"replay "};
  std::string folder = scratch.at("kept");

  explicit kept_launch(std::string program = INTAKE_FAKE_TOOL_PATH) {
    EXPECT_TRUE(os::create_directory(folder).ok());
    EXPECT_TRUE(os::create_directory(os::join_path(folder, "before")).ok());
    EXPECT_TRUE(os::write_file(os::join_path(folder, "before/msg.txt"), "a body").ok());
    const std::string home = os::join_path(folder, "home");
    recorded_launch recorded;
    recorded.home = home;
    recorded.launch.program = std::move(program);
    recorded.launch.add_arguments({"new-alarm", "--message-file", os::join_path(home, "msg.txt")});
    recorded.launch.set_environment("HOME", home);
    recorded.environment = {{"HOME", home}};
    write(recorded);
  }

  void write(const recorded_launch& recorded) const {
    EXPECT_TRUE(
        os::write_file(os::join_path(folder, "replay.sh"), posix_replay_script(recorded)).ok());
  }
};

TEST(replay_script, finds_its_own_folder_whatever_its_name_and_however_it_is_named) {
  // The kept folder's names, each beside a sibling named "K"; sh is given the script by a
  // path relative to the folder that holds them.
  for (const std::string& name :
       {std::string("K\n"), std::string("-"), std::string(hostile_name) + "\n\n"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    kept_launch kept;
    // A sibling that a lost byte would replay instead, with a snapshot of its own.
    const std::string sibling = kept.scratch.at("K");
    ASSERT_TRUE(os::create_directory(sibling).ok());
    ASSERT_TRUE(os::create_directory(os::join_path(sibling, "before")).ok());
    const std::string moved = kept.scratch.at(name);
    ASSERT_TRUE(os::rename_path(kept.folder, moved).ok());
    const std::string record = kept.scratch.at("record");
    const std::string script = name + "/replay.sh";
    const finished_program replay =
        run_in(kept.scratch.path(),
               {"/bin/sh", "--", script, "FAKE_TOOL_EXIT=3", "FAKE_TOOL_RECORD=" + record});
    EXPECT_EQ(replay.exit_code(), 3u) << replay.err;
    const std::string fresh = os::join_path(moved, "replay-home");
    const auto replayed = intake_testing::read_tool_record(record, fresh);
    ASSERT_TRUE(replayed) << "the replay's launch left no record: " << replay.err;
    const intake_testing::tool_record expected{{"arg", "new-alarm"},      {"arg", "--message-file"},
                                               {"arg", "<HOME>/msg.txt"}, {"stdin", ""},
                                               {"HOME", "<HOME>"},        {"msg.txt", "a body"}};
    EXPECT_EQ(*replayed, expected);
    EXPECT_FALSE(os::path_exists(os::join_path(sibling, "replay-home")));
  }
}

TEST(replay_script, runs_the_command_given_else_the_vell_named_else_the_one_recorded) {
  kept_launch kept;
  const std::string named = kept.scratch.at("named vell");
  ASSERT_TRUE(os::write_file(named, "#!/bin/sh\nexit 5\n").ok());
  ASSERT_EQ(run_in(kept.scratch.path(), {"/bin/chmod", "+x", named}).exit_code(), 0u);
  // Prints its arguments and the home it was given, then exits 9.
  const std::vector<std::string> printer{"/bin/sh", "-c", "printf '%s|' \"$@\" \"$HOME\"; exit 9",
                                         "printer"};
  const std::string fresh = os::join_path(kept.folder, "replay-home");
  const std::string printed =
      "new-alarm|--message-file|" + os::join_path(fresh, "msg.txt") + "|" + fresh + "|";
  // The printer's shell by a name that env would take for a variable.
  const std::string odd_shell = kept.scratch.at("odd=shell");
  ASSERT_EQ(run_in(kept.scratch.path(), {"/bin/ln", "-s", "/bin/sh", odd_shell}).exit_code(), 0u);
  std::vector<std::string> odd_printer = printer;
  odd_printer[0] = odd_shell;
  std::vector<std::string> given_home{"HOME=/given"};
  given_home.insert(given_home.end(), printer.begin(), printer.end());
  struct row {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<os::environment_variable> environment;
    std::uint32_t status;
    std::string out;
  };
  for (const row& entry : {
           row{"the one recorded", {"FAKE_TOOL_EXIT=3"}, {}, 3u, ""},
           row{"the vell named", {}, {{"INTAKE_TOOL_vell", named}}, 5u, ""},
           row{"a command of several words", printer, {}, 9u, printed},
           row{"a command whose first word holds =", odd_printer, {}, 9u, printed},
           row{"a variable given before the command",
               given_home,
               {},
               9u,
               "new-alarm|--message-file|" + os::join_path(fresh, "msg.txt") + "|/given|"},
           row{"a command over INTAKE_TOOL_vell",
               printer,
               {{"INTAKE_TOOL_vell", "/no/vell"}},
               9u,
               printed},
       }) {
    SCOPED_TRACE(entry.what);
    std::vector<std::string> command{"/bin/sh", os::join_path(kept.folder, "replay.sh")};
    command.insert(command.end(), entry.arguments.begin(), entry.arguments.end());
    const finished_program replay = run_in(kept.scratch.path(), command, entry.environment);
    EXPECT_EQ(replay.exit_code(), entry.status) << replay.err;
    EXPECT_EQ(replay.out, entry.out);
  }
}

TEST(replay_script, a_vell_that_is_not_there_is_named_with_how_to_give_one) {
  kept_launch kept("/unzipped/elsewhere/vell");
  struct row {
    const char* what;
    std::vector<os::environment_variable> environment;
    std::string message;
  };
  for (const row& entry : {
           row{"the one recorded", {}, "/unzipped/elsewhere/vell (the vell the suite ran)"},
           row{"the one named",
               {{"INTAKE_TOOL_vell", "/no/such/vell"}},
               "/no/such/vell (INTAKE_TOOL_vell)"},
       }) {
    SCOPED_TRACE(entry.what);
    const finished_program replay =
        run_in(kept.scratch.path(), {"/bin/sh", os::join_path(kept.folder, "replay.sh")},
               entry.environment);
    EXPECT_EQ(replay.exit_code(), 127u);
    EXPECT_EQ(replay.err, "replay.sh: there is no vell at " + entry.message +
                              ".\nName one: sh replay.sh /path/to/vell, or "
                              "INTAKE_TOOL_vell=/path/to/vell sh replay.sh\n");
  }
}

TEST(replay_script, a_bare_vell_is_the_file_in_the_working_folder_not_one_on_the_path) {
  kept_launch kept;
  const std::string work = kept.scratch.at("work");
  const std::string on_path = kept.scratch.at("bin");
  ASSERT_TRUE(os::create_directory(work).ok());
  ASSERT_TRUE(os::create_directory(on_path).ok());
  ASSERT_TRUE(os::write_file(os::join_path(on_path, "vell"), "#!/bin/sh\nexit 42\n").ok());
  const finished_program made =
      run_in(kept.scratch.path(), {"/bin/sh", "-c", "chmod +x bin/vell && ln -s \"$1\" work/vell",
                                   "sh", INTAKE_FAKE_TOOL_PATH});
  ASSERT_EQ(made.exit_code(), 0u) << made.err;
  const finished_program replay =
      run_in(work, {"/bin/sh", os::join_path(kept.folder, "replay.sh"), "FAKE_TOOL_EXIT=3"},
             {{"INTAKE_TOOL_vell", "vell"}, {"PATH", on_path + ":/usr/bin:/bin"}});
  EXPECT_EQ(replay.exit_code(), 3u) << replay.err;
}

TEST(replay_script, resetting_the_copy_follows_no_link_out_of_it) {
  // What the last replay's tool left: the copy made a link, or a link inside it, to a file
  // and to a folder outside, whose modes must stay.
  for (const char* leave : {"rm -rf replay-home && ln -s ../outside/file replay-home",
                            "rm -rf replay-home && ln -s ../outside replay-home",
                            "ln -s ../../outside/file replay-home/file && "
                            "ln -s ../../outside replay-home/folder"}) {
    SCOPED_TRACE(leave);
    kept_launch kept;
    const finished_program outside =
        run_in(kept.scratch.path(), {"/bin/sh", "-c", "mkdir outside && echo x >outside/file"});
    ASSERT_EQ(outside.exit_code(), 0u) << outside.err;
    const std::string replay_script = os::join_path(kept.folder, "replay.sh");
    ASSERT_EQ(run_in(kept.folder, {"/bin/sh", replay_script}).exit_code(), 0u);
    const finished_program left = run_in(kept.folder, {"/bin/sh", "-c", leave});
    ASSERT_EQ(left.exit_code(), 0u) << left.err;
    ASSERT_EQ(run_in(kept.scratch.path(), {"/bin/chmod", "400", "outside/file"}).exit_code(), 0u);
    ASSERT_EQ(run_in(kept.scratch.path(), {"/bin/chmod", "500", "outside"}).exit_code(), 0u);

    const finished_program replay = run_in(kept.folder, {"/bin/sh", replay_script});
    EXPECT_EQ(replay.exit_code(), 0u) << replay.err;
    EXPECT_EQ(os::permission_bits(kept.scratch.at("outside/file")), 0400u);
    EXPECT_EQ(os::permission_bits(kept.scratch.at("outside")), 0500u);
    EXPECT_TRUE(os::is_regular_file(kept.scratch.at("outside/file")));
    EXPECT_TRUE(os::is_regular_file(os::join_path(kept.folder, "replay-home/msg.txt")));
    // Writable again, so that the scratch folder can be removed.
    EXPECT_EQ(run_in(kept.scratch.path(), {"/bin/chmod", "700", "outside"}).exit_code(), 0u);
  }
}

/// The path with backslashes and quotes escaped, as the debug form writes them.
std::string escaped(std::string_view path) {
  std::string text;
  for (const char c : path) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text;
}

TEST(kept_folder, is_named_after_its_case_and_its_line_names_it_whatever_its_bytes) {
  struct row {
    std::string temporary;  ///< the name of the temporary folder, in a scratch folder
    bool quoted;            ///< whether the line shows the path quoted
    std::string shown;      ///< how the line shows the temporary folder's name
  };
  for (const row& entry : {row{std::string(hostile_name), false, std::string(hostile_name)},
                           row{"caf\xe9\nK", true, "caf\\xe9\\nK"}}) {
    SCOPED_TRACE(testing::PrintToString(entry.temporary));
    intake_testing::scratch_folder scratch{"kept "};
    const std::string temporary = scratch.at(entry.temporary);
    ASSERT_TRUE(os::create_directory(temporary).ok());
    std::vector<std::string> seen;
    // Two runs of one case: two folders, each named after it.
    for (int round = 0; round < 2; ++round) {
      const finished_program suite = run_in(
          scratch.path(), {INTAKE_SUITE_PATH, "--show-output", "--exact", "stdin_body_accepted"},
          {{"TMPDIR", temporary},
           {"INTAKE_KEEP_HOMES", "all"},
           {"INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH},
           {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}});
      EXPECT_EQ(suite.exit_code(), 0u) << suite.out;
      auto names = os::list_directory(temporary);
      ASSERT_TRUE(names.ok());
      ASSERT_EQ(names->size(), seen.size() + 1);
      for (const std::string& name : *names) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        EXPECT_TRUE(name.starts_with("stdin_body_accepted-")) << name;
        const std::string line =
            entry.quoted ? "home kept: \"" + escaped(scratch.path()) + "/" + entry.shown + "/" +
                               name + "\"\n"
                         : "home kept: " + scratch.path() + "/" + entry.shown + "/" + name + "\n";
        EXPECT_NE(suite.out.find(line), std::string::npos) << line << "\n" << suite.out;
        seen.push_back(name);
      }
    }
  }
}

TEST(kept_folder, a_relative_vell_is_replayed_as_the_file_the_suite_ran) {
  // A path with a folder, and a bare name (on POSIX a backslash is no folder): the suite runs
  // the file in its working folder, never one on PATH, and the replay that same file, not the
  // one in the folder it is started from. Everywhere else a file of the name exits 42.
  for (const char* tool : {"tools/vell", "a\\b"}) {
    SCOPED_TRACE(tool);
    intake_testing::scratch_folder scratch{"kept "};
    const std::string temporary = scratch.at("tmp");
    ASSERT_TRUE(os::create_directory(temporary).ok());
    const finished_program made =
        run_in(scratch.path(),
               {"/bin/sh", "-c",
                "mkdir -p ran/tools other/tools bin/tools && ln -s \"$1\" \"ran/$2\" && "
                "printf '#!/bin/sh\\nexit 42\\n' >\"other/$2\" && chmod +x \"other/$2\" && "
                "cp \"other/$2\" \"bin/$2\"",
                "sh", INTAKE_FAKE_TOOL_PATH, tool});
    ASSERT_EQ(made.exit_code(), 0u) << made.err;
    const std::string path = scratch.at("bin") + ":/usr/bin:/bin";
    const finished_program suite =
        run_in(scratch.at("ran"), {INTAKE_SUITE_PATH, "--exact", "stdin_body_accepted"},
               {{"TMPDIR", temporary},
                {"PATH", path},
                {"INTAKE_KEEP_HOMES", "all"},
                {"INTAKE_TOOL_vell", tool},
                {"FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED"}});
    EXPECT_EQ(suite.exit_code(), 0u) << suite.out;
    auto names = os::list_directory(temporary);
    ASSERT_TRUE(names.ok());
    ASSERT_EQ(names->size(), 1u);
    const finished_program replay = run_in(
        scratch.at("other"),
        {"/bin/sh", os::join_path(temporary, names->front() + "/replay.sh"), "FAKE_TOOL_EXIT=3"},
        {{"PATH", path}});
    EXPECT_EQ(replay.exit_code(), 3u) << replay.err;
  }
}

}  // namespace
}  // namespace intake
