#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "os/filesystem.h"
#include "os/random.h"
#include "vell/alarm_checks.h"
#include "vell/alarm_store.h"
#include "vell/alarm_time.h"
#include "vell/command_line.h"
#include "vell/vell_app.h"

namespace vell {
namespace {

using namespace std::chrono_literals;

// 2030-05-01T06:00:00Z
constexpr utc_seconds fixed_now{1903845600s};

std::string due_text(std::string_view time) {
  const auto due = parse_due_time(time, fixed_now);
  if (const auto* error = std::get_if<time_error>(&due)) return "error: " + error->reason;
  return format_utc(std::get<utc_seconds>(due));
}

TEST(due_time, accepted_times_become_utc) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"+1h", "2030-05-01T07:00:00Z"},
      {"+1h30m", "2030-05-01T07:30:00Z"},
      {"+90s", "2030-05-01T06:01:30Z"},
      {"+0s", "2030-05-01T06:00:00Z"},
      {"+2d", "2030-05-03T06:00:00Z"},
      {"+1d2h3m4s", "2030-05-02T08:03:04Z"},
      {"+18h", "2030-05-02T00:00:00Z"},
      {"2030-05-01T08:00:00+02:00", "2030-05-01T06:00:00Z"},
      {"2030-05-01t08:00:00.75z", "2030-05-01T08:00:00Z"},
      {"2030-12-31 23:30:00-05:30", "2031-01-01T05:00:00Z"},
      {"2028-02-29T00:00:00Z", "2028-02-29T00:00:00Z"},
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(due_text(time), expected) << time;
}

TEST(due_time, malformed_times_are_refused) {
  for (const std::string time : {"",
                                 "+",
                                 "+1",
                                 "+h",
                                 "+1x",
                                 "+1h1h",
                                 "+30m1h",
                                 "+1H",
                                 "+ 1h",
                                 "+-1h",
                                 "1h",
                                 "tomorrow",
                                 "2030-05-01T08:00:00",
                                 "2030-05-01T08:00Z",
                                 "2030-05-01T08:00:00Zjunk",
                                 "2030-05-01T08:00:00+0200",
                                 "2030-05-01T08:00:00+24:00",
                                 "2030-05-01T08:00:00.Z",
                                 "2030-5-01T08:00:00Z",
                                 "2030-05-01X08:00:00Z"}) {
    EXPECT_TRUE(due_text(time).starts_with("error: ")) << time << " gave " << due_text(time);
  }
}

TEST(due_time, impossible_dates_and_huge_offsets_are_refused) {
  EXPECT_EQ(due_text("2029-02-29T00:00:00Z"),
            "error: time \"2029-02-29T00:00:00Z\" names no real date and time");
  EXPECT_EQ(due_text("2030-05-01T24:00:00Z"),
            "error: time \"2030-05-01T24:00:00Z\" names no real date and time");
  EXPECT_EQ(due_text("2030-13-01T00:00:00Z"),
            "error: time \"2030-13-01T00:00:00Z\" names no real date and time");
  EXPECT_EQ(due_text("+36500d"), "2130-04-07T06:00:00Z");
  EXPECT_EQ(due_text("+36501d"), "error: time offset is too large");
  EXPECT_EQ(due_text("+99999999999999999999999s"), "error: time offset is too large");
}

TEST(alarm_id, accepts_the_documented_alphabet_only) {
  for (const std::string& id : std::vector<std::string>{
           "test-id", "a", "A.b_c-9", "9lives", std::string(64, 'x'), "console", "com10", "nul_"}) {
    EXPECT_EQ(id_problem(id), std::nullopt) << id;
  }
  for (const std::string& id :
       std::vector<std::string>{"", ".hidden", "-flag", "..", "a/b", "a\\b", "a b", "a:b", "é",
                                std::string(65, 'x'), "CON", "nul.txt", "Com1", "lpt9.x"}) {
    EXPECT_NE(id_problem(id), std::nullopt) << id;
  }
}

TEST(alarm_body, must_be_non_empty_utf8_and_at_most_64_kib) {
  EXPECT_EQ(body_problem("x"), std::nullopt);
  EXPECT_EQ(body_problem("caf\xc3\xa9\n"), std::nullopt);
  EXPECT_EQ(body_problem(std::string(64 * 1024, 'x')), std::nullopt);
  EXPECT_EQ(body_problem(""), "body is empty");
  EXPECT_EQ(body_problem(std::string(64 * 1024 + 1, 'x')),
            "body is 65537 bytes; at most 65536 are accepted");
  EXPECT_EQ(body_problem("ab\xff"), "body is not valid UTF-8");
  EXPECT_EQ(body_problem("\xc3"), "body is not valid UTF-8");
}

TEST(shell_rewrite, recognises_install_roots_and_recovers_the_typed_text) {
  const std::vector<std::pair<std::string, std::string>> rewritten = {
      {"C:/Program Files/Git/gsd-plan-phase 19", "/gsd-plan-phase 19"},
      {"c:/program files/git/usr/bin", "/usr/bin"},
      {"D:/Program Files (x86)/Git/etc", "/etc"},
      {"C:/Users/ann/AppData/Local/Programs/Git/x", "/x"},
      {"C:/msys64/home/me", "/home/me"},
      {"E:/MSYS32/tmp", "/tmp"},
      {"C:/cygwin64/opt", "/opt"},
      {"C:/cygwin/opt", "/opt"},
      {"C:/Program Files/Git/", "/"},
      {"C:/Program Files/Git", "/"},
  };
  for (const auto& [argument, typed] : rewritten) {
    const auto found = rewritten_by_shell(argument);
    ASSERT_TRUE(found.has_value()) << argument;
    EXPECT_EQ(found->as_received, argument);
    EXPECT_EQ(found->as_typed, typed) << argument;
  }
  for (const std::string argument :
       {"/gsd-plan-phase 19", "C:/Program Files/Gitlab/x", "C:/Program Files/x",
        "C:\\Program Files\\Git\\x", "1:/msys64/x", "C:/msys64x/y", "CC:/msys64/y",
        "C:/Users//AppData/Local/Programs/Git/x", "buy milk at C:/msys64/", "C:/"}) {
    EXPECT_FALSE(rewritten_by_shell(argument).has_value()) << argument;
  }
}

TEST(command_line, reads_each_body_source) {
  auto parsed = parse_command_line({"new-alarm", "id", "+1h"});
  auto* request = std::get_if<new_alarm_request>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->id, "id");
  EXPECT_EQ(request->time, "+1h");
  EXPECT_EQ(request->source, body_source::standard_input);
  EXPECT_FALSE(request->replace);

  parsed = parse_command_line({"new-alarm", "--replace", "id", "+1h", "--message-file", "-"});
  request = std::get_if<new_alarm_request>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->source, body_source::message_file);
  EXPECT_EQ(request->message_file, "-");
  EXPECT_TRUE(request->replace);

  parsed = parse_command_line({"new-alarm", "id", "+1h", "--", "--replace", "two words"});
  request = std::get_if<new_alarm_request>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->source, body_source::positional);
  EXPECT_EQ(request->body_words, (std::vector<std::string>{"--replace", "two words"}));
  EXPECT_FALSE(request->replace);

  EXPECT_TRUE(std::holds_alternative<list_alarms_request>(parse_command_line({"list-alarms"})));
  EXPECT_TRUE(std::holds_alternative<help_request>(parse_command_line({"--help"})));
}

TEST(command_line, usage_errors_say_what_is_wrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no sub-command given"},
      {{"snooze"}, "unknown sub-command \"snooze\""},
      {{"list-alarms", "x"}, "list-alarms takes no arguments, got \"x\""},
      {{"new-alarm"}, "new-alarm needs an <id> and a <time>"},
      {{"new-alarm", "id"}, "new-alarm needs an <id> and a <time>"},
      {{"new-alarm", "id", "+1h", "body"},
       "unexpected argument \"body\"; put the body after --, in --message-file, or on standard "
       "input"},
      {{"new-alarm", "id", "+1h", "--"}, "-- must be followed by the body"},
      {{"new-alarm", "id", "+1h", "--message-file"}, "--message-file needs a path"},
      {{"new-alarm", "id", "+1h", "--message-file", "a", "--message-file", "b"},
       "--message-file is given twice"},
      {{"new-alarm", "id", "+1h", "--message-file", "a", "--", "b"},
       "give the body either with --message-file or after --, not both"},
      {{"new-alarm", "id", "+1h", "--force"}, "unknown option \"--force\""},
  };
  for (const auto& [arguments, message] : cases) {
    const auto parsed = parse_command_line(arguments);
    const auto* error = std::get_if<usage_error>(&parsed);
    ASSERT_NE(error, nullptr) << message;
    EXPECT_EQ(error->message, message);
  }
}

TEST(alarm_file, text_round_trips_and_damage_is_detected) {
  const stored_alarm alarm{"id", fixed_now, "line one\r\nline two\n\nid: not a header"};
  const std::string text = alarm_file_text(alarm);
  EXPECT_EQ(text,
            "vell-alarm 1\nid: id\ndue: 2030-05-01T06:00:00Z\n\n"
            "line one\r\nline two\n\nid: not a header");
  const auto back = read_alarm_file_text(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->id, alarm.id);
  EXPECT_EQ(back->due, alarm.due);
  EXPECT_EQ(back->body, alarm.body);
  for (const std::string damaged :
       {"", "vell-alarm 2\nid: a\ndue: 2030-05-01T06:00:00Z\n\nx", "vell-alarm 1\nid: a\n\nx",
        "vell-alarm 1\ndue: 2030-05-01T06:00:00Z\n\nx", "vell-alarm 1\nid: a\ndue: soon\n\nx",
        "vell-alarm 1\nid: a\ndue: 2030-05-01T06:00:00Z"}) {
    EXPECT_FALSE(read_alarm_file_text(damaged).has_value()) << damaged;
  }
}

TEST(alarm_folder, prefers_torv_home_then_home_then_userprofile) {
  std::map<std::string, std::string> variables;
  const variable_lookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(alarm_folder(lookup), std::nullopt);
  variables["USERPROFILE"] = "u";
  EXPECT_EQ(alarm_folder(lookup), os::join_path(os::join_path("u", "torv"), "alarms"));
  variables["HOME"] = "";
  EXPECT_EQ(alarm_folder(lookup), os::join_path(os::join_path("u", "torv"), "alarms"));
  variables["HOME"] = "h";
  EXPECT_EQ(alarm_folder(lookup), os::join_path(os::join_path("h", "torv"), "alarms"));
  variables["TORV_HOME"] = "t";
  EXPECT_EQ(alarm_folder(lookup), os::join_path("t", "alarms"));
}

/// A scratch folder of its own, removed with its contents at the end of a test.
class scratch_folder {
 public:
  scratch_folder() {
    auto base = os::temporary_directory();
    EXPECT_TRUE(base.ok());
    std::array<std::uint8_t, 8> noise{};
    EXPECT_TRUE(os::fill_random(noise.data(), noise.size()).ok());
    std::string name = "vell_test_";
    for (const auto byte : noise) name += static_cast<char>('a' + byte % 26);
    path_ = os::join_path(base.ok() ? *base : std::string("."), name);
    EXPECT_TRUE(os::create_directory(path_).ok()) << path_;
  }
  ~scratch_folder() { (void)os::remove_tree(path_); }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A run of vell against a scratch home, with a fake console.
struct fake_world {
  scratch_folder home;
  std::map<std::string, std::string> variables;
  std::optional<std::string> input;  ///< standard input; nothing means a read failure
  std::string output;
  std::string error;
  int input_reads = 0;

  fake_world() { variables["TORV_HOME"] = os::join_path(home.path(), "torv"); }

  std::string alarms() const { return os::join_path(variables.at("TORV_HOME"), "alarms"); }

  int run(const std::vector<std::string>& arguments) {
    output.clear();
    error.clear();
    const console io{
        [this]() -> os::result<std::string> {
          ++input_reads;
          if (input) return *input;
          return os::error{5, os::error_kind::other, "read failed", ""};
        },
        [this](std::string_view text) { output += text; },
        [this](std::string_view text) { error += text; },
        [this](std::string_view name) -> std::optional<std::string> {
          const auto found = variables.find(std::string(name));
          if (found == variables.end()) return std::nullopt;
          return found->second;
        },
        [] { return fixed_now; },
    };
    return run_vell(arguments, io);
  }

  std::vector<std::string> stored_files() const {
    auto names = os::list_directory(alarms());
    if (!names) return {};
    std::sort(names->begin(), names->end());
    return *names;
  }

  std::string stored_body(const std::string& id) const {
    auto text = os::read_file(alarm_path(alarms(), id));
    if (!text) return "<missing>";
    const auto alarm = read_alarm_file_text(*text);
    return alarm ? alarm->body : "<damaged>";
  }
};

TEST(new_alarm, each_body_source_is_stored_and_reported_on_one_line) {
  fake_world world;
  world.input = "stdin reminder body";
  EXPECT_EQ(world.run({"new-alarm", "from-stdin", "+1h"}), 0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: from-stdin due 2030-05-01T07:00:00Z\n");
  EXPECT_EQ(world.output, "");
  EXPECT_EQ(world.stored_body("from-stdin"), "stdin reminder body");

  const std::string message_file = os::join_path(world.home.path(), "msg.txt");
  ASSERT_TRUE(os::write_file(message_file, "reminder from file\n").ok());
  EXPECT_EQ(
      world.run({"new-alarm", "from-file", "2030-06-01T00:00:00Z", "--message-file", message_file}),
      0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: from-file due 2030-06-01T00:00:00Z\n");
  EXPECT_EQ(world.stored_body("from-file"), "reminder from file\n");

  EXPECT_EQ(world.run({"new-alarm", "positional", "+2d", "--", "buy", "milk"}), 0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: positional due 2030-05-03T06:00:00Z\n");
  EXPECT_EQ(world.stored_body("positional"), "buy milk");

  EXPECT_EQ(world.input_reads, 1);  // only the body without an option comes from input
  EXPECT_EQ(world.stored_files(),
            (std::vector<std::string>{"from-file.alarm", "from-stdin.alarm", "positional.alarm"}));
}

TEST(new_alarm, a_shell_rewritten_body_is_refused_with_advice) {
  fake_world world;
  EXPECT_EQ(
      world.run({"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"}),
      2);
  EXPECT_EQ(world.error,
            "NEW-ALARM-INVALID: MSYS-mangled positional body \"C:/Program "
            "Files/Git/gsd-plan-phase 19\": a Unix-like shell rewrote \"/gsd-plan-phase 19\" "
            "into a Windows path; pass the body on standard input or with --message-file, or "
            "turn the shell's path conversion off (MSYS_NO_PATHCONV=1)\n");
  EXPECT_EQ(world.input_reads, 0);
  EXPECT_TRUE(world.stored_files().empty());
  EXPECT_FALSE(os::path_exists(world.alarms()));
}

TEST(new_alarm, rejected_input_writes_nothing_and_exits_2) {
  fake_world world;
  const std::string missing_file = os::join_path(world.home.path(), "missing.txt");
  struct rejection {
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::string starts_with;
  };
  const std::vector<rejection> cases = {
      {{"new-alarm", "a/../x", "+1h"}, "b", "NEW-ALARM-INVALID: id may hold only"},
      {{"new-alarm", ".x", "+1h"}, "b", "NEW-ALARM-INVALID: id must not start"},
      {{"new-alarm", "x", "soon"}, "b", "NEW-ALARM-INVALID: time \"soon\" is neither"},
      {{"new-alarm", "x", "+1h"}, "", "NEW-ALARM-INVALID: body is empty"},
      {{"new-alarm", "x", "+1h"}, "\xfe", "NEW-ALARM-INVALID: body is not valid UTF-8"},
      {{"new-alarm", "x", "+1h"}, std::string(65537, 'b'), "NEW-ALARM-INVALID: body is 65537"},
      {{"new-alarm", "x", "+1h"},
       std::nullopt,
       "NEW-ALARM-INVALID: cannot read the body from standard input: read failed"},
      {{"new-alarm", "x", "+1h", "--message-file", missing_file},
       "b",
       "NEW-ALARM-INVALID: cannot read message file \"" + missing_file + "\": "},
      {{"new-alarm", "x", "+1h", "--", ""}, "b", "NEW-ALARM-INVALID: body is empty"},
      {{"new-alarm", "x"}, "b", "NEW-ALARM-INVALID: new-alarm needs an <id> and a <time>"},
  };
  for (const auto& c : cases) {
    world.input = c.input;
    EXPECT_EQ(world.run(c.arguments), 2) << c.starts_with;
    EXPECT_TRUE(world.error.starts_with(c.starts_with)) << world.error;
    EXPECT_EQ(std::count(world.error.begin(), world.error.end(), '\n'), 1) << world.error;
    EXPECT_TRUE(world.error.ends_with("\n"));
  }
  EXPECT_FALSE(os::path_exists(world.alarms()));
}

TEST(new_alarm, a_stored_id_needs_replace) {
  fake_world world;
  world.input = "first";
  ASSERT_EQ(world.run({"new-alarm", "same", "+1h"}), 0);
  world.input = "second";
  EXPECT_EQ(world.run({"new-alarm", "same", "+2h"}), 2);
  EXPECT_EQ(world.error,
            "NEW-ALARM-INVALID: alarm \"same\" already exists; pass --replace to overwrite it\n");
  EXPECT_EQ(world.stored_body("same"), "first");

  EXPECT_EQ(world.run({"new-alarm", "same", "+2h", "--replace"}), 0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: same due 2030-05-01T08:00:00Z (replaced)\n");
  EXPECT_EQ(world.stored_body("same"), "second");
  EXPECT_EQ(world.stored_files(), std::vector<std::string>{"same.alarm"});  // no leftovers

  // --replace for a new id is no error.
  EXPECT_EQ(world.run({"new-alarm", "other", "+2h", "--replace"}), 0);
}

TEST(new_alarm, a_store_that_cannot_be_written_exits_1) {
  fake_world world;
  const std::string blocker = os::join_path(world.home.path(), "file");
  ASSERT_TRUE(os::write_file(blocker, "not a folder").ok());
  world.variables["TORV_HOME"] = blocker;
  world.input = "body";
  EXPECT_EQ(world.run({"new-alarm", "x", "+1h"}), 1);
  EXPECT_TRUE(world.error.starts_with("vell: cannot write the alarm store \"" +
                                      os::join_path(blocker, "alarms") + "\": "))
      << world.error;

  world.variables.clear();
  EXPECT_EQ(world.run({"new-alarm", "x", "+1h"}), 1);
  EXPECT_EQ(world.error,
            "vell: no place for the alarm store: set TORV_HOME, HOME or USERPROFILE\n");
}

TEST(list_alarms, prints_alarms_in_due_order) {
  fake_world world;
  EXPECT_EQ(world.run({"list-alarms"}), 0);  // no store yet
  EXPECT_EQ(world.output, "");

  world.input = "later\nsecond line";
  ASSERT_EQ(world.run({"new-alarm", "b-late", "+3h"}), 0);
  world.input = "soon";
  ASSERT_EQ(world.run({"new-alarm", "z-soon", "+1h"}), 0);
  world.input = "tie";
  ASSERT_EQ(world.run({"new-alarm", "a-tie", "+3h"}), 0);
  ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), ".z.tmp-1"), "partial").ok());

  EXPECT_EQ(world.run({"list-alarms"}), 0);
  EXPECT_EQ(world.output,
            "2030-05-01T07:00:00Z  z-soon  soon\n"
            "2030-05-01T09:00:00Z  a-tie  tie\n"
            "2030-05-01T09:00:00Z  b-late  later\n");
  EXPECT_EQ(world.error, "");

  ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), "broken.alarm"), "garbage").ok());
  EXPECT_EQ(world.run({"list-alarms"}), 1);
  EXPECT_EQ(world.error, "vell: skipped unreadable alarm file \"broken.alarm\"\n");
  EXPECT_NE(world.output.find("z-soon"), std::string::npos);
}

TEST(vell_usage, help_and_usage_errors) {
  fake_world world;
  EXPECT_EQ(world.run({"--help"}), 0);
  EXPECT_EQ(world.output, usage_text);
  EXPECT_EQ(world.run({"frobnicate"}), 2);
  EXPECT_EQ(world.error, std::string("vell: unknown sub-command \"frobnicate\"\n") + usage_text);
  EXPECT_EQ(world.run({}), 2);
  EXPECT_TRUE(world.error.starts_with("vell: no sub-command given\n"));
}

}  // namespace
}  // namespace vell
