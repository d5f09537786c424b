// The intake cases against the real vell and against a stand-in tool, the home fixture and the
// case table. Each declared case has one row in `case_rows` below: what it hands the tool and
// how it judges the stand-in's runs. The tests go through the rows, never through a fixed list
// of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/testing/environment_change.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_declaration.h"
#include "support/temporary_home.h"
#include "testing/scratch_folder.h"
#include "tests/new_alarm_intake.h"

namespace intake {
namespace {

/// One run of the stand-in tool: its exit status and what it writes to standard output and to
/// standard error (the stand-in decodes \n, \r, \\ and \xHH in them).
struct tool_run {
  std::string exit_code;
  std::string stdout_text;
  std::string stderr_text;
};

/// A run of the stand-in and how the case judges it: the message the case aborts with, or
/// nothing when the case passes.
struct judged_run {
  tool_run tool;
  std::optional<std::string> message;
};

/// A run the case passes.
judged_run passes(tool_run tool) { return {std::move(tool), std::nullopt}; }
/// A run the case fails, with the message it aborts with.
judged_run fails(tool_run tool, std::string message) {
  return {std::move(tool), std::move(message)};
}

/// The row of one declared case: what it hands the tool, and runs of the stand-in it passes and
/// fails (at least one of each).
struct case_row {
  std::string_view name;
  /// The tool's arguments, in order; "<msg>" stands for the path of the message file.
  std::vector<std::string> arguments;
  /// What the tool reads on standard input.
  std::string input;
  /// The text of the message file (`msg.txt` in the home) when the case writes one.
  std::optional<std::string> message_file;
  std::vector<judged_run> runs;
};

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD, for bytes that are no UTF-8

/// One row per declared case, in any order.
const std::vector<case_row>& case_rows() {
  static const std::vector<case_row> rows = {
      {"stdin_body_accepted",
       {"new-alarm", "test-id", "+1h"},
       "stdin reminder body",
       std::nullopt,
       {passes({"0", "", "NEW-ALARM-SCHEDULED"}),
        passes({"0", "", "\\xffNEW-ALARM-SCHEDULED\\xc3"}),
        fails({"2", "", ""}, "expected success; status=ExitStatus(ExitStatus(2)) stdout= stderr="),
        fails({"1", "out\\n", "line one\\r\\nline two\\n"},
              "expected success; status=ExitStatus(ExitStatus(1)) stdout=out\n stderr=line "
              "one\r\nline two\n"),
        fails({"0", "NEW-ALARM-SCHEDULED", " late "}, "expected scheduled status; stderr= late "),
        fails({"0", "", "new-alarm-scheduled"},
              "expected scheduled status; stderr=new-alarm-scheduled")}},
      {"message_file_body_accepted",
       {"new-alarm", "test-id", "+1h", "--message-file", "<msg>"},
       "",
       "reminder from file\n",
       {passes({"0", "", "NEW-ALARM-SCHEDULED"}),
        passes({"0", "", "a\\xe2\\x82b NEW-ALARM-SCHEDULED"}),
        fails({"3", "out", "err\\n"},
              "expected success; status=ExitStatus(ExitStatus(3)) stderr=err\n"),
        fails({"0", "NEW-ALARM-SCHEDULED", ""}, "expected scheduled status; stderr="),
        fails({"0", "", "bad \\xe2\\x82"},
              "expected scheduled status; stderr=bad " + replacement)}},
      {"positional_mangled_body_rejected",
       {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"},
       "",
       std::nullopt,
       {passes({"2", "", "MSYS-mangled"}), passes({"1", "", "x MSYS-mangled"}),
        passes({"2", "", "NEW-ALARM-INVALID: no"}),
        passes({"2", "", "MSYS-mangled NEW-ALARM-INVALID"}),
        fails({"0", "", "MSYS-mangled NEW-ALARM-INVALID"},
              "expected non-zero exit; stderr=MSYS-mangled NEW-ALARM-INVALID"),
        fails({"1", "MSYS-mangled", "msys-mangled new-alarm-invalid"},
              "expected rejection diagnostic; stderr=msys-mangled new-alarm-invalid"),
        fails({"2", "", "a\\xffb\\r\\nc"},
              "expected rejection diagnostic; stderr=a" + replacement + "b\r\nc")}},
  };
  return rows;
}

/// Where the rows are, for the messages that ask for one.
constexpr std::string_view table_file = "tests/intake_cases_test.cpp";

const case_row* row_named(std::string_view name) {
  const auto& rows = case_rows();
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const case_row& row) { return row.name == name; });
  return found == rows.end() ? nullptr : &*found;
}

const docket::case_record* case_named(std::string_view name) {
  for (const docket::case_record& record : docket::declared_cases()) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

/// The first run of a row that the case passes, or fails; null when the row has none.
const judged_run* first_run(const case_row& row, bool passing) {
  for (const judged_run& run : row.runs) {
    if (run.message.has_value() != passing) return &run;
  }
  return nullptr;
}

/// A declared case with its row.
struct case_and_row {
  const docket::case_record& record;
  const case_row& row;
};

/// Every declared case that has a row. A case without one is the concern of a single test
/// (case_table.every_declared_case_has_one_row); the others leave it out.
std::vector<case_and_row> cases_with_rows() {
  std::vector<case_and_row> found;
  for (const docket::case_record& record : docket::declared_cases()) {
    if (const case_row* row = row_named(record.name)) found.push_back({record, *row});
  }
  return found;
}

/// What running a case's entry in this process gave: the text it aborted with (nothing when it
/// returned) and the abort report it wrote.
struct case_result {
  std::optional<std::string> abort_text;
  std::string report;
};

/// Points the cases run here at `tool` (nothing: the vell beside the test), as INTAKE_TOOL_vell
/// does when the suite starts.
void use_tool(std::optional<std::string> tool) {
  suite_settings settings;
  settings.tool.named = std::move(tool);
  use_suite_settings(std::move(settings));
}

/// Runs a case's entry routine with its output captured, as the runner would capture it, and
/// checks that an abort's report carries the message and that a case that returns reports
/// nothing.
case_result run_case(const docket::case_record& record) {
  const auto report = std::make_shared<docket::capture_buffer>();
  const docket::capture_scope capture(report);
  try {
    const docket::entry_result returned = record.entry();
    EXPECT_TRUE(returned.ok()) << record.name;
  } catch (const docket::abort_signal& signal) {
    EXPECT_NE(report->copy().find(signal.text()), std::string::npos) << report->copy();
    return {signal.text(), report->copy()};
  }
  EXPECT_EQ(report->copy(), "") << record.name;
  return {std::nullopt, report->copy()};
}

/// The `number`th line of `text`, counted from 1, without its line end.
std::string_view line_of(std::string_view text, unsigned number) {
  for (unsigned line = 1; line < number; ++line) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

/// The line at which the declaration after `record`'s in its file starts (0: none follows).
unsigned next_declaration_line(const docket::case_record& record) {
  unsigned next = 0;
  for (const docket::case_record& other : docket::declared_cases()) {
    if (other.source_path == record.source_path && other.start_line > record.start_line &&
        (next == 0 || other.start_line < next)) {
      next = other.start_line;
    }
  }
  return next;
}

/// Checks that an abort report's position ("panicked at PATH:LINE:COLUMN:") is a
/// `docket::abort_case` call in the body of `record`'s case: below its declaration and above the
/// next one. For the column of a call, g++ reports its opening parenthesis and clang its first
/// character.
void expect_position_in_the_case(const std::string& report, const docket::case_record& record) {
  constexpr std::string_view marker = " panicked at ";
  const auto start = report.find(marker);
  const auto end = report.find(":\n", start);
  ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << report;
  const std::string position = report.substr(start + marker.size(), end - start - marker.size());
  const auto column_at = position.rfind(':');
  const auto line_at = position.rfind(':', column_at - 1);
  ASSERT_TRUE(column_at != std::string::npos && line_at != std::string::npos) << position;
  EXPECT_EQ(position.substr(0, line_at), record.source_path) << position;
  const auto line = static_cast<unsigned>(std::stoul(position.substr(line_at + 1)));
  const std::size_t column = std::stoul(position.substr(column_at + 1));
  const unsigned next = next_declaration_line(record);
  EXPECT_TRUE(line > record.start_line && (next == 0 || line < next))
      << position << " lies outside the body of " << record.name << " (line " << record.start_line
      << ")";

  const auto source =
      os::read_file(os::join_path(INTAKE_PROJECT_ROOT, std::string(record.source_path)));
  ASSERT_TRUE(source.ok()) << record.source_path;
  const std::string_view text = line_of(*source, line);
  constexpr std::string_view callee = "docket::abort_case(";
  const auto call_at = text.find(callee);
  ASSERT_NE(call_at, std::string_view::npos) << position << " is no abort call: " << text;
#if defined(__clang__)
  EXPECT_EQ(column, call_at + 1) << position << ": " << text;
#else
  EXPECT_EQ(column, call_at + callee.size()) << position << ": " << text;
#endif
}

constexpr const char* fake_tool_variables[] = {
    "FAKE_TOOL_FLOOD",  "FAKE_TOOL_SKIP_INPUT", "FAKE_TOOL_RECORD",   "FAKE_TOOL_STDOUT",
    "FAKE_TOOL_STDERR", "FAKE_TOOL_EXIT",       "FAKE_TOOL_INHERITED"};

/// One entry of the stand-in tool's record.
struct recorded {
  std::string key;
  std::string bytes;
};

std::vector<recorded> parse_record(std::string_view text) {
  std::vector<recorded> entries;
  while (!text.empty()) {
    const auto key_end = text.find('\n');
    const auto size_end = text.find('\n', key_end + 1);
    if (key_end == std::string_view::npos || size_end == std::string_view::npos) break;
    recorded entry{std::string(text.substr(0, key_end)), {}};
    const auto size = std::stoul(std::string(text.substr(key_end + 1, size_end - key_end - 1)));
    entry.bytes = std::string(text.substr(size_end + 1, size));
    text.remove_prefix(std::min(text.size(), size_end + 1 + size + 1));
    entries.push_back(std::move(entry));
  }
  return entries;
}

/// Points the cases at the stand-in tool and clears its settings after each test.
class with_fake_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    use_tool(INTAKE_FAKE_TOOL_PATH);
    auto folder = temporary_home::create(intake::suite_settings_in_use());
    ASSERT_TRUE(folder.ok());
    scratch_.emplace(std::move(*folder));
    record_path_ = os::join_path(scratch_->path(), "record");
  }
  void TearDown() override {
    for (const char* name : fake_tool_variables) intake_testing::set_variable(name, std::nullopt);
    use_tool(std::nullopt);
  }

  static void set(const char* name, const std::string& value) {
    intake_testing::set_variable(name, value);
  }

  /// Makes the stand-in's next runs end as `run` does.
  static void behave_as(const tool_run& run) {
    set("FAKE_TOOL_EXIT", run.exit_code);
    set("FAKE_TOOL_STDOUT", run.stdout_text);
    set("FAKE_TOOL_STDERR", run.stderr_text);
  }

  void record_arrivals() { set("FAKE_TOOL_RECORD", record_path_); }

  /// Values recorded under `key`, in order.
  std::vector<std::string> recorded_values(std::string_view key) const {
    std::vector<std::string> values;
    auto text = os::read_file(record_path_);
    if (!text) return values;
    for (auto& entry : parse_record(*text)) {
      if (entry.key == key) values.push_back(std::move(entry.bytes));
    }
    return values;
  }
  std::string recorded_value(std::string_view key) const {
    const auto values = recorded_values(key);
    return values.size() == 1 ? values.front() : "<" + std::to_string(values.size()) + " values>";
  }

 private:
  std::optional<temporary_home> scratch_;
  std::string record_path_;
};

TEST(case_table, every_declared_case_has_one_row) {
  for (const docket::case_record& record : docket::declared_cases()) {
    const case_row* row = row_named(record.name);
    if (row == nullptr) {
      ADD_FAILURE() << record.source_path << ":" << record.start_line << ": the case `"
                    << record.name << "` has no row in " << table_file
                    << " (case_rows). Add one that holds its name, the arguments it hands the "
                       "tool (\"<msg>\" for the message file), its standard input, the text of "
                       "its message file (std::nullopt for none), and at least one run of the "
                       "stand-in tool the case passes, passes({exit, stdout, stderr}), and one "
                       "it fails, fails({exit, stdout, stderr}, \"the message it aborts with\")";
      continue;
    }
    EXPECT_TRUE(first_run(*row, true) && first_run(*row, false))
        << table_file << ": the row of `" << record.name
        << "` needs at least one run the case passes and one it fails";
  }
  for (const case_row& row : case_rows()) {
    EXPECT_NE(case_named(row.name), nullptr)
        << table_file << ": the row `" << row.name << "` names no declared case";
    EXPECT_EQ(std::count_if(case_rows().begin(), case_rows().end(),
                            [&](const case_row& other) { return other.name == row.name; }),
              1)
        << table_file << ": more than one row for `" << row.name << "`";
  }
}

TEST(case_table, each_case_is_run_and_judged) {
  for (const docket::case_record& record : docket::declared_cases()) {
    // An ignored case, or one that expects an abort, would no longer judge the tool.
    EXPECT_FALSE(record.ignore) << record.name;
    EXPECT_EQ(record.abort_expectation, docket::expectation::none) << record.name;
  }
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
    EXPECT_EQ(record.start_col, 6u) << record.name;
    EXPECT_EQ(record.end_col, record.start_col + record.name.size()) << record.name;
    EXPECT_TRUE(line.starts_with(declared) && (line.substr(declared.size()).starts_with(",") ||
                                               line.substr(declared.size()).starts_with(")")))
        << record.source_path << ":" << record.start_line << " is not the declaration of "
        << record.name << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '('), std::count(line.begin(), line.end(), ')'))
        << record.source_path << ":" << record.start_line << ": the declaration of " << record.name
        << " goes on past its line";
  }
}

TEST(intake_cases, pass_against_the_real_tool) {
  // Once found through the variable, once beside the test's own executable.
  for (const bool through_variable : {true, false}) {
    if (through_variable) use_tool(INTAKE_VELL_PATH);
    for (const auto& record : docket::declared_cases()) {
      try {
        EXPECT_TRUE(record.entry().ok()) << record.name;
      } catch (const docket::abort_signal& signal) {
        ADD_FAILURE() << record.name << " aborted: " << signal.text();
      }
    }
    use_tool(std::nullopt);
  }
}

TEST_F(with_fake_tool, each_case_judges_the_runs_of_its_row_with_their_messages) {
  // Through the entry routine, as the runner calls it: an abort passes through it.
  for (const auto& [record, row] : cases_with_rows()) {
    for (const judged_run& run : row.runs) {
      behave_as(run.tool);
      const case_result result = run_case(record);
      EXPECT_EQ(result.abort_text, run.message)
          << record.name << ": exit " << run.tool.exit_code << " stdout " << run.tool.stdout_text
          << " stderr " << run.tool.stderr_text;
      if (result.abort_text) expect_position_in_the_case(result.report, record);
    }
  }
}

TEST_F(with_fake_tool, arguments_environment_input_and_fixture_arrive_whole) {
  record_arrivals();
  set("FAKE_TOOL_INHERITED", "from the suite");
  for (const auto& [record, row] : cases_with_rows()) {
    const judged_run* passing = first_run(row, true);
    if (passing == nullptr) continue;
    SCOPED_TRACE(record.name);
    behave_as(passing->tool);
    EXPECT_EQ(run_case(record).abort_text, std::nullopt);

    const std::string home = recorded_value("HOME");
    EXPECT_EQ(os::parent_path(home), *intake_testing::temporary_folder());
    EXPECT_TRUE(os::last_component(home).starts_with(".tmp")) << home;
    EXPECT_EQ(os::last_component(home).size(), 10u) << home;
    EXPECT_FALSE(os::path_exists(home)) << "home left behind: " << home;
    EXPECT_EQ(recorded_value("USERPROFILE"), home);
    EXPECT_EQ(recorded_value("TORV_HOME"), os::join_path(home, "torv"));
    EXPECT_EQ(recorded_value("FAKE_TOOL_INHERITED"), "from the suite");

    std::vector<std::string> expected_arguments = row.arguments;
    for (auto& argument : expected_arguments) {
      if (argument == "<msg>") argument = os::join_path(home, "msg.txt");
    }
    EXPECT_EQ(recorded_values("arg"), expected_arguments);
    EXPECT_EQ(recorded_value("stdin"), row.input);
    EXPECT_EQ(recorded_value("settings.json"), settings_text(vell_build_path));
    EXPECT_EQ(recorded_value("LIVE_AGENT_IDS.json"), agent_ids_text);
    EXPECT_EQ(recorded_value("torv"), "");  // present and empty
    EXPECT_EQ(recorded_values("msg.txt"), row.message_file
                                              ? std::vector<std::string>{*row.message_file}
                                              : std::vector<std::string>{});
  }
}

TEST_F(with_fake_tool, the_home_is_removed_after_an_abort) {
  record_arrivals();
  for (const auto& [record, row] : cases_with_rows()) {
    const judged_run* failing = first_run(row, false);
    if (failing == nullptr) continue;
    behave_as(failing->tool);
    ASSERT_NE(run_case(record).abort_text, std::nullopt) << record.name;
    const std::string home = recorded_value("HOME");
    ASSERT_FALSE(home.empty()) << record.name;
    EXPECT_FALSE(os::path_exists(home)) << record.name << ": home left behind: " << home;
  }
}

TEST_F(with_fake_tool, a_tool_that_fills_its_pipes_or_ignores_input_still_completes) {
  const docket::case_record* stdin_case = case_named("stdin_body_accepted");
  ASSERT_NE(stdin_case, nullptr) << "no declared case stdin_body_accepted to flood";
  const std::size_t flood = 256 * 1024;
  set("FAKE_TOOL_FLOOD", std::to_string(flood));
  set("FAKE_TOOL_EXIT", "1");
  EXPECT_EQ(run_case(*stdin_case).abort_text,
            "expected success; status=ExitStatus(ExitStatus(1)) stdout=" + std::string(flood, 'f') +
                " stderr=" + std::string(flood, 'f'));

  intake_testing::set_variable("FAKE_TOOL_FLOOD", std::nullopt);
  set("FAKE_TOOL_SKIP_INPUT", "1");
  for (const auto& [record, row] : cases_with_rows()) {
    const judged_run* passing = first_run(row, true);
    if (passing == nullptr) continue;
    behave_as(passing->tool);
    EXPECT_EQ(run_case(record).abort_text, std::nullopt) << record.name;
  }
}

TEST_F(with_fake_tool, setup_and_launch_failures_abort_with_the_error) {
  for (const auto& [record, row] : cases_with_rows()) {
    SCOPED_TRACE(record.name);
    // A tool path that names nothing, or a folder.
    for (const auto& [path, kind] :
         {std::pair{os::join_path(*intake_testing::temporary_folder(), ".no-such-tool-here"),
                    location_failure::not_found},
          std::pair{*intake_testing::temporary_folder(), location_failure::not_a_file}}) {
      use_tool(path);
      EXPECT_EQ(
          run_case(record).abort_text,
          "unexpected error result: " + debug_form(location_error{path, kind, "INTAKE_TOOL_vell"}));
    }
    // A regular file that is no program.
    use_tool(INTAKE_CASES_SOURCE);
    const auto text = run_case(record).abort_text;
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("spawn vell: os_error { code: ")) << *text;
  }
}

TEST(home_fixture, settings_text_names_the_tool_with_forward_slashes) {
  EXPECT_EQ(
      settings_text("C:\\build\\bin\\vell.exe"),
      R"({"env":{"VELL":"C:/build/bin/vell.exe","LIVE":"C:/build/bin/vell.exe live"},"hooks":{}})");
  EXPECT_EQ(settings_text(R"(/a "b"/v)"),
            R"({"env":{"VELL":"/a "b"/v","LIVE":"/a "b"/v live"},"hooks":{}})");
  EXPECT_EQ(agent_ids_text.size(), 25u);
}

TEST(home_fixture, runs_twice_on_one_home_and_the_tool_is_pointed_at_it) {
  use_tool(INTAKE_FAKE_TOOL_PATH);
  auto home = temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(home.ok());
  const std::string settings =
      os::join_path(os::join_path(home->path(), ".claude"), "settings.json");
  const std::string agent_ids =
      os::join_path(os::join_path(home->path(), ".claude"), "LIVE_AGENT_IDS.json");
  write_home_fixture(home->path());
  ASSERT_TRUE(os::write_file(settings, "stale settings that are longer than the real ones").ok());
  ASSERT_TRUE(os::write_file(agent_ids, "stale ids that are much longer than twenty-five").ok());
  write_home_fixture(home->path());
  EXPECT_EQ(*os::read_file(settings), settings_text(vell_build_path));
  EXPECT_EQ(*os::read_file(agent_ids), agent_ids_text);

  const launch_description launch = tool_command_for_home(*home);
  EXPECT_EQ(launch.program, INTAKE_FAKE_TOOL_PATH);
  EXPECT_TRUE(launch.arguments.empty());
  EXPECT_FALSE(launch.standard_input.has_value());
  ASSERT_EQ(launch.environment_overrides.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"HOME", home->path()},
      {"USERPROFILE", home->path()},
      {"TORV_HOME", os::join_path(home->path(), "torv")}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(launch.environment_overrides[i].name, expected[i].first);
    EXPECT_EQ(launch.environment_overrides[i].value, expected[i].second);
  }
  use_tool(std::nullopt);
}

}  // namespace
}  // namespace intake
