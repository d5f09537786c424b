// The intake cases against the real vell and against a stand-in tool whose behaviour each
// test chooses, the home fixture and the case table.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/testing/environment_change.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_declaration.h"
#include "support/temporary_home.h"
#include "tests/new_alarm_intake.h"

namespace intake {
namespace {

constexpr const char* fake_tool_variables[] = {
    "FAKE_TOOL_FLOOD",  "FAKE_TOOL_SKIP_INPUT", "FAKE_TOOL_RECORD",   "FAKE_TOOL_STDOUT",
    "FAKE_TOOL_STDERR", "FAKE_TOOL_EXIT",       "FAKE_TOOL_INHERITED"};

using case_routine = void (*)();

/// Runs a case routine and gives the text it aborted with, or nothing when it returned.
/// Its abort report is captured, as the runner would capture it, and checked to carry the
/// message.
std::optional<std::string> abort_text_of(case_routine routine) {
  // Shared with the capture scope, so the report can still be read here while the capture is
  // active.
  const auto report = std::make_shared<docket::capture_buffer>();
  const docket::capture_scope capture(report);
  try {
    routine();
  } catch (const docket::abort_signal& signal) {
    // The signal and the printed report must agree, so each expected abort text a test compares is
    // also known to have been written out.
    EXPECT_NE(report->copy().find(signal.text()), std::string::npos) << report->copy();
    return signal.text();
  }
  // A routine that returns must not have reported anything on the way.
  EXPECT_EQ(report->copy(), "");
  return std::nullopt;
}

/// One entry of the stand-in tool's record.
struct recorded {
  std::string key;
  std::string bytes;
};

// Each entry is a key line, a line with the decimal byte count, the bytes themselves and one
// closing byte. For "arg\n5\nhello\n" key_end is 3 and size_end is 5, the bytes start at 6, and 6
// + 5 + 1 = 12 characters are dropped. The count lets a value hold line ends of its own, as the
// message file's text does.
std::vector<recorded> parse_record(std::string_view text) {
  std::vector<recorded> entries;
  while (!text.empty()) {
    const auto key_end = text.find('\n');
    const auto size_end = text.find('\n', key_end + 1);
    // A tail without two line ends is no entry and ends the parse. With key_end at npos the second
    // search starts again from 0 and finds nothing either, so this one check covers both.
    if (key_end == std::string_view::npos || size_end == std::string_view::npos) break;
    recorded entry{std::string(text.substr(0, key_end)), {}};
    const auto size = std::stoul(std::string(text.substr(key_end + 1, size_end - key_end - 1)));
    entry.bytes = std::string(text.substr(size_end + 1, size));
    // The clamp keeps remove_prefix within the text when the last entry lacks its closing byte.
    text.remove_prefix(std::min(text.size(), size_end + 1 + size + 1));
    entries.push_back(std::move(entry));
  }
  return entries;
}

/// Points the cases at the stand-in tool and clears its settings after each test.
class with_fake_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    intake_testing::set_variable("INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH);
    // A temporary home serves here merely as a scratch folder. The record has to lie outside the
    // home a case makes for itself, since that one is gone by the time the test reads the record.
    auto folder = temporary_home::create();
    ASSERT_TRUE(folder.ok());
    scratch_.emplace(std::move(*folder));
    record_path_ = os::join_path(scratch_->path(), "record");
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp or in the test body, so the
    // settings do not leak into the next test in this process.
    for (const char* name : fake_tool_variables) intake_testing::set_variable(name, std::nullopt);
    intake_testing::set_variable("INTAKE_TOOL_vell", std::nullopt);
  }

  static void set(const char* name, const std::string& value) {
    intake_testing::set_variable(name, value);
  }

  // Recording is off until a test asks for it. The variable has to be set before the routine runs,
  // because the tool receives it through its environment.
  void record_arrivals() { set("FAKE_TOOL_RECORD", record_path_); }

  /// Values recorded under `key`, in order.
  std::vector<std::string> recorded_values(std::string_view key) const {
    std::vector<std::string> values;
    auto text = os::read_file(record_path_);
    // A record that cannot be read counts as no values, which recorded_value then shows as "<0
    // values>".
    if (!text) return values;
    for (auto& entry : parse_record(*text)) {
      if (entry.key == key) values.push_back(std::move(entry.bytes));
    }
    return values;
  }
  std::string recorded_value(std::string_view key) const {
    const auto values = recorded_values(key);
    // A count other than one becomes a text such as "<2 values>", so a missing or repeated entry
    // fails the comparison and shows why. It also keeps an absent entry apart from one that is
    // present with no bytes.
    return values.size() == 1 ? values.front() : "<" + std::to_string(values.size()) + " values>";
  }

 private:
  std::optional<temporary_home> scratch_;
  std::string record_path_;
};

TEST(intake_cases, pass_against_the_real_tool) {
  // Once found through the variable, once beside the test's own executable.
  for (const bool through_variable : {true, false}) {
    // The second pass relies on the variable having been cleared at the end of the first, which
    // leaves only the search beside the executable.
    if (through_variable) intake_testing::set_variable("INTAKE_TOOL_vell", INTAKE_VELL_PATH);
    for (const auto& record : docket::declared_cases()) {
      try {
        EXPECT_TRUE(record.entry().ok()) << record.name;
      } catch (const docket::abort_signal& signal) {
        // Catching the abort per case lets the remaining cases still run and report.
        ADD_FAILURE() << record.name << " aborted: " << signal.text();
      }
    }
    intake_testing::set_variable("INTAKE_TOOL_vell", std::nullopt);
  }
}

TEST_F(with_fake_tool, failure_messages_quote_the_tool_exactly) {
  struct scenario {
    case_routine routine;
    std::string exit_code;
    std::string stdout_text;  // as the stand-in's escapes write it
    std::string stderr_text;
    // Absent when the routine is expected to return normally.
    std::optional<std::string> expected_abort;
  };
  // The UTF-8 bytes of U+FFFD, which takes the place of tool output that is not valid UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  // The rows pin down what each routine looks at. The accepted cases want exit 0 and the marker on
  // standard error in exactly this case, so a marker on standard output does not count. The
  // rejected case wants a non-zero exit and either of its two markers. Stray bytes around a marker
  // do not hide it, and a sequence cut short, such as e2 82, is quoted as a single replacement
  // character.
  const std::vector<scenario> scenarios = {
      {stdin_body_accepted, "2", "", "",
       "expected success; status=ExitStatus(ExitStatus(2)) stdout= stderr="},
      {stdin_body_accepted, "1", "out\\n", "line one\\r\\nline two\\n",
       "expected success; status=ExitStatus(ExitStatus(1)) stdout=out\n stderr=line one\r\nline "
       "two\n"},
      {stdin_body_accepted, "0", "NEW-ALARM-SCHEDULED", " late ",
       "expected scheduled status; stderr= late "},
      {stdin_body_accepted, "0", "", "new-alarm-scheduled",
       "expected scheduled status; stderr=new-alarm-scheduled"},
      {stdin_body_accepted, "0", "", "\\xffNEW-ALARM-SCHEDULED\\xc3", std::nullopt},
      {message_file_body_accepted, "3", "out", "err\\n",
       "expected success; status=ExitStatus(ExitStatus(3)) stderr=err\n"},
      {message_file_body_accepted, "0", "NEW-ALARM-SCHEDULED", "",
       "expected scheduled status; stderr="},
      {message_file_body_accepted, "0", "", "a\\xe2\\x82b NEW-ALARM-SCHEDULED", std::nullopt},
      {message_file_body_accepted, "0", "", "bad \\xe2\\x82",
       "expected scheduled status; stderr=bad " + replacement},
      {positional_mangled_body_rejected, "0", "", "MSYS-mangled NEW-ALARM-INVALID",
       "expected non-zero exit; stderr=MSYS-mangled NEW-ALARM-INVALID"},
      {positional_mangled_body_rejected, "1", "", "x MSYS-mangled", std::nullopt},
      {positional_mangled_body_rejected, "2", "", "NEW-ALARM-INVALID: no", std::nullopt},
      {positional_mangled_body_rejected, "2", "", "MSYS-mangled NEW-ALARM-INVALID", std::nullopt},
      {positional_mangled_body_rejected, "1", "MSYS-mangled", "msys-mangled new-alarm-invalid",
       "expected rejection diagnostic; stderr=msys-mangled new-alarm-invalid"},
      {positional_mangled_body_rejected, "2", "", "a\\xffb\\r\\nc",
       "expected rejection diagnostic; stderr=a" + replacement + "b\r\nc"},
  };
  // Each round sets the exit code and both streams, even to empty text, so nothing carries over
  // from the row before.
  for (const auto& s : scenarios) {
    set("FAKE_TOOL_EXIT", s.exit_code);
    set("FAKE_TOOL_STDOUT", s.stdout_text);
    set("FAKE_TOOL_STDERR", s.stderr_text);
    EXPECT_EQ(abort_text_of(s.routine), s.expected_abort)
        << "exit " << s.exit_code << " stdout " << s.stdout_text << " stderr " << s.stderr_text;
  }
}

TEST_F(with_fake_tool, an_abort_passes_through_the_entry_routine) {
  set("FAKE_TOOL_EXIT", "0");
  // Holds back the abort's report, which would otherwise land in this test's own output.
  const docket::capture_scope capture(std::make_shared<docket::capture_buffer>());
  // Entry 1 is positional_mangled_body_rejected, by the order the case_table test fixes, and exit
  // 0 makes it abort. The entry routine must let the signal through instead of turning it into a
  // result.
  EXPECT_THROW((void)docket::declared_cases()[1].entry(), docket::abort_signal);
}

TEST_F(with_fake_tool, arguments_environment_input_and_fixture_arrive_whole) {
  // Needed before the loop, as the checks below rest on the record. Each launch has to start the
  // record afresh: if entries piled up, the second round would read "<2 values>" for HOME.
  record_arrivals();
  set("FAKE_TOOL_INHERITED", "from the suite");
  set("FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED");

  struct arrival {
    case_routine routine;
    std::vector<std::string> arguments;  // "<msg>" stands for the message file's path
    std::string input;
  };
  const std::vector<arrival> arrivals = {
      {stdin_body_accepted, {"new-alarm", "test-id", "+1h"}, "stdin reminder body"},
      {message_file_body_accepted, {"new-alarm", "test-id", "+1h", "--message-file", "<msg>"}, ""},
      {positional_mangled_body_rejected,
       {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"},
       ""},
  };
  for (const auto& a : arrivals) {
    set("FAKE_TOOL_EXIT", a.routine == positional_mangled_body_rejected ? "2" : "0");
    set("FAKE_TOOL_STDERR",
        a.routine == positional_mangled_body_rejected ? "MSYS-mangled" : "NEW-ALARM-SCHEDULED");
    // The exit code and marker were picked to make the routine pass, so an abort here means the
    // setup is off and the record is not worth trusting.
    EXPECT_EQ(abort_text_of(a.routine), std::nullopt);

    // The routine makes its home itself and does not return it, so the path is learned from what
    // the tool saw.
    const std::string home = recorded_value("HOME");
    EXPECT_EQ(os::parent_path(home), *os::temporary_directory());
    EXPECT_TRUE(os::last_component(home).starts_with(".tmp")) << home;
    // ".tmp" is 4 characters, which leaves 6 for the part that tells homes apart.
    EXPECT_EQ(os::last_component(home).size(), 10u) << home;
    EXPECT_FALSE(os::path_exists(home)) << "home left behind: " << home;
    EXPECT_EQ(recorded_value("USERPROFILE"), home);
    EXPECT_EQ(recorded_value("TORV_HOME"), os::join_path(home, "torv"));
    // Set in this process and not by the case, so its arrival shows that the launch adds its
    // variables to the inherited environment and does not replace it.
    EXPECT_EQ(recorded_value("FAKE_TOOL_INHERITED"), "from the suite");

    // The home's name is known only after the run, so the placeholder is filled in here.
    std::vector<std::string> expected_arguments = a.arguments;
    for (auto& argument : expected_arguments) {
      if (argument == "<msg>") argument = os::join_path(home, "msg.txt");
    }
    // Comparing the whole list checks order and count too, and that the body with spaces in it
    // arrived as one argument.
    EXPECT_EQ(recorded_values("arg"), expected_arguments);
    EXPECT_EQ(recorded_value("stdin"), a.input);
    // The settings name vell_build_path, although the program launched is the one INTAKE_TOOL_vell
    // points at.
    EXPECT_EQ(recorded_value("settings.json"), settings_text(vell_build_path));
    EXPECT_EQ(recorded_value("LIVE_AGENT_IDS.json"), agent_ids_text);
    EXPECT_EQ(recorded_value("torv"), "");  // present and empty
    // The message file must exist for the one case that passes it, and the other homes must not
    // contain it.
    EXPECT_EQ(recorded_values("msg.txt"), a.routine == message_file_body_accepted
                                              ? std::vector<std::string>{"reminder from file\n"}
                                              : std::vector<std::string>{});
  }
}

TEST_F(with_fake_tool, the_home_is_removed_after_an_abort) {
  record_arrivals();
  set("FAKE_TOOL_EXIT", "1");
  // Exit 1 makes both routines abort, so their homes have to be removed while the signal unwinds
  // the stack, not on the normal way out.
  for (const case_routine routine : {stdin_body_accepted, message_file_body_accepted}) {
    ASSERT_NE(abort_text_of(routine), std::nullopt);
    const std::string home = recorded_value("HOME");
    ASSERT_FALSE(home.empty());
    EXPECT_FALSE(os::path_exists(home)) << "home left behind: " << home;
  }
}

TEST_F(with_fake_tool, a_tool_that_fills_its_pipes_or_ignores_input_still_completes) {
  // 262144 bytes on each stream, more than a pipe usually holds. A parent that read one stream to
  // its end before the other, or waited for the exit first, would hang here.
  const std::size_t flood = 256 * 1024;
  set("FAKE_TOOL_FLOOD", std::to_string(flood));
  set("FAKE_TOOL_EXIT", "1");
  const auto text = abort_text_of(stdin_body_accepted);
  EXPECT_EQ(text, "expected success; status=ExitStatus(ExitStatus(1)) stdout=" +
                      std::string(flood, 'f') + " stderr=" + std::string(flood, 'f'));

  // The flood has to go before the second half, which chooses its own standard error text.
  intake_testing::set_variable("FAKE_TOOL_FLOOD", std::nullopt);
  set("FAKE_TOOL_SKIP_INPUT", "1");
  set("FAKE_TOOL_EXIT", "0");
  set("FAKE_TOOL_STDERR", "NEW-ALARM-SCHEDULED");
  // A tool that leaves its input unread must not make the case fail as long as its exit code and
  // marker are right.
  EXPECT_EQ(abort_text_of(stdin_body_accepted), std::nullopt);
}

TEST_F(with_fake_tool, setup_and_launch_failures_abort_with_the_error) {
  // A tool path that names nothing, or a folder.
  for (const auto& [path, kind] :
       {std::pair{os::join_path(*os::temporary_directory(), ".no-such-tool-here"),
                  location_failure::not_found},
        std::pair{*os::temporary_directory(), location_failure::not_a_file}}) {
    // Both paths are turned down when the tool is located, before anything is launched, so the
    // abort carries the location error's debug form.
    intake_testing::set_variable("INTAKE_TOOL_vell", path);
    EXPECT_EQ(
        abort_text_of(stdin_body_accepted),
        "unexpected error result: " + debug_form(location_error{path, kind, "INTAKE_TOOL_vell"}));
  }
  // A regular file that is no program.
  intake_testing::set_variable("INTAKE_TOOL_vell", INTAKE_CASES_SOURCE);
  // The source file exists and is no folder, so it gets past the location step and fails only at
  // the launch. Just the start of the message is compared, because the error code depends on the
  // platform.
  const auto text = abort_text_of(positional_mangled_body_rejected);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("spawn vell: os_error { code: ")) << *text;
}

TEST(home_fixture, settings_text_names_the_tool_with_forward_slashes) {
  // A backslash would need escaping inside a JSON string, and a forward slash does not.
  EXPECT_EQ(
      settings_text("C:\\build\\bin\\vell.exe"),
      R"({"env":{"VELL":"C:/build/bin/vell.exe","LIVE":"C:/build/bin/vell.exe live"},"hooks":{}})");
  EXPECT_EQ(settings_text(R"(/a "b"/v)"),
            R"({"env":{"VELL":"/a "b"/v","LIVE":"/a "b"/v live"},"hooks":{}})");
  // The next test relies on this length: its stale text must be longer than the real ids.
  EXPECT_EQ(agent_ids_text.size(), 25u);
}

TEST(home_fixture, runs_twice_on_one_home_and_the_tool_is_pointed_at_it) {
  // This test does not use the with_fake_tool fixture, so it sets the variable and clears it at
  // the end itself.
  intake_testing::set_variable("INTAKE_TOOL_vell", INTAKE_FAKE_TOOL_PATH);
  auto home = temporary_home::create();
  ASSERT_TRUE(home.ok());
  const std::string settings =
      os::join_path(os::join_path(home->path(), ".claude"), "settings.json");
  const std::string agent_ids =
      os::join_path(os::join_path(home->path(), ".claude"), "LIVE_AGENT_IDS.json");
  write_home_fixture(home->path());
  // The stale contents are longer than or unlike what replaces them, so a second write that failed
  // to cut the file short would leave a tail behind.
  ASSERT_TRUE(os::write_file(settings, "stale settings that are longer than the real ones").ok());
  ASSERT_TRUE(os::write_file(agent_ids, "stale ids that are much longer than twenty-five").ok());
  write_home_fixture(home->path());
  EXPECT_EQ(*os::read_file(settings), settings_text(vell_build_path));
  EXPECT_EQ(*os::read_file(agent_ids), agent_ids_text);

  const launch_description launch = tool_command_for_home(home->path());
  EXPECT_EQ(launch.program, INTAKE_FAKE_TOOL_PATH);
  // The description holds only what all cases share, and the arguments and input are left for the
  // caller to add.
  EXPECT_TRUE(launch.arguments.empty());
  EXPECT_FALSE(launch.standard_input.has_value());
  // Fatal on a mismatch, since the loop below indexes the overrides by position.
  ASSERT_EQ(launch.environment_overrides.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"HOME", home->path()},
      {"USERPROFILE", home->path()},
      {"TORV_HOME", os::join_path(home->path(), "torv")}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(launch.environment_overrides[i].name, expected[i].first);
    EXPECT_EQ(launch.environment_overrides[i].value, expected[i].second);
  }
  intake_testing::set_variable("INTAKE_TOOL_vell", std::nullopt);
}

TEST(case_table, holds_the_three_intake_cases_each_run_and_judged) {
  std::vector<std::string_view> names;
  for (const docket::case_record& record : docket::declared_cases()) {
    names.push_back(record.name);
    // An ignored case, or one that expects an abort, would no longer judge the tool.
    EXPECT_FALSE(record.ignore) << record.name;
    EXPECT_EQ(record.abort_expectation, docket::expectation::none) << record.name;
  }
  // The order matters as well as the names: another test picks a case by its index, and the
  // suite's sequential output is compared in this order. A new case has to be added here.
  EXPECT_EQ(names, (std::vector<std::string_view>{"message_file_body_accepted",
                                                  "positional_mangled_body_rejected",
                                                  "stdin_body_accepted"}));
}

/// The `number`th line of `text`, counted from 1, without its line end.
std::string_view line_of(std::string_view text, unsigned number) {
  // Drops one line per round, so a number past the last line gives an empty view.
  for (unsigned line = 1; line < number; ++line) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

TEST(case_table, each_record_points_at_its_declared_name) {
  // A record's position is its declaration's line and the column after `CASE(`: compilers
  // disagree on positions inside a macro that spans lines, so every case file is held here to
  // declarations that start a line and close on it.
  for (const docket::case_record& record : docket::declared_cases()) {
    const auto source =
        os::read_file(os::join_path(INTAKE_PROJECT_ROOT, std::string(record.source_path)));
    ASSERT_TRUE(source.ok()) << record.source_path;
    const std::string_view line = line_of(*source, record.start_line);
    const std::string declared = "CASE(" + std::string(record.name);
    // "CASE(" fills columns 1 to 5, counted from 1.
    EXPECT_EQ(record.start_col, 6u) << record.name;
    // The end column is the one just past the name: stdin_body_accepted has 19 characters, so it
    // runs from 6 to 25.
    EXPECT_EQ(record.end_col, record.start_col + record.name.size()) << record.name;
    // The character after the name must close or separate it, or a longer name with the same
    // beginning would match. The first test also guards substr, which throws when the start lies
    // past the line's end.
    EXPECT_TRUE(line.starts_with(declared) && (line.substr(declared.size()).starts_with(",") ||
                                               line.substr(declared.size()).starts_with(")")))
        << record.source_path << ":" << record.start_line << " is not the declaration of "
        << record.name << ": " << line;
    // Equal counts mean that the macro call closes on the line it started on.
    EXPECT_EQ(std::count(line.begin(), line.end(), '('), std::count(line.begin(), line.end(), ')'))
        << record.source_path << ":" << record.start_line << ": the declaration of " << record.name
        << " goes on past its line";
  }
}

}  // namespace
}  // namespace intake
