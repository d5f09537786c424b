/*
 * Tests vell at three levels. The first calls the parsers, checks and store functions directly,
 * mostly over tables of input and expected text. The second runs run_vell inside the test through
 * fake_world, which replaces the streams, variables and clock but keeps real files in a scratch
 * folder. The third starts the built program as a child process for races, closed pipes, signals
 * and raw bytes. In-process runs have a fixed clock and can compare exact due times; child
 * processes use the real clock, so their tests compare only the text around the due time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/filesystem.h"
#include "os/process.h"
#include "os/random.h"
#include "os/standard_streams.h"
#include "testing/guarded_child.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"
#include "testing/scratch_folder.h"
#include "vell/alarm_checks.h"
#include "vell/alarm_store.h"
#include "vell/alarm_time.h"
#include "vell/command_line.h"
#include "vell/shown_text.h"
#include "vell/vell_app.h"

namespace vell {
namespace {

using namespace std::chrono_literals;
using intake_testing::guarded_child;

// 2030-05-01T06:00:00Z
constexpr utc_seconds fixed_now{1903845600s};

// Folds both outcomes into one string, so that a table can compare plain text and a failure prints
// its reason. Offsets count from fixed_now, 06:00 on 2030-05-01.
std::string due_text(std::string_view time) {
  const auto due = parse_due_time(time, fixed_now);
  if (!due) return "error: " + due.failure().reason;
  return format_utc(*due);
}

TEST(due_time, accepted_times_become_utc) {
  // "+18h" runs from 06:00 to midnight and so rolls the date over. A negative zone is added to
  // reach UTC: 23:30 at -05:30 is 05:00 the next day, here also the next year. The fraction .75 is
  // cut off, not rounded up, and a lower-case t or z, or a space for the T, is accepted.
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
  // Most of these miss an accepted form by one detail: "+1h1h" repeats a unit, "+30m1h" puts the
  // smaller unit first, "+0200" lacks the colon, "+24:00" has an hour out of range, and a time
  // without a zone is refused rather than taken as local.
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
  // 2029 is no leap year, while the same day in 2028 is accepted above. Hour 24 is refused too,
  // not read as midnight of the next day.
  EXPECT_EQ(due_text("2029-02-29T00:00:00Z"),
            "error: time \"2029-02-29T00:00:00Z\" names no real date and time");
  EXPECT_EQ(due_text("2030-05-01T24:00:00Z"),
            "error: time \"2030-05-01T24:00:00Z\" names no real date and time");
  EXPECT_EQ(due_text("2030-13-01T00:00:00Z"),
            "error: time \"2030-13-01T00:00:00Z\" names no real date and time");
  // The largest offset is 36500 days. A hundred years from 2030-05-01 hold 36524 days, since 2100
  // has no leap day, so the result falls 24 days short of 2130-05-01, on April 7.
  EXPECT_EQ(due_text("+36500d"), "2130-04-07T06:00:00Z");
  EXPECT_EQ(due_text("+36501d"), "error: time offset is too large");
  // This number does not fit in 64 bits, so the parser has to notice the overflow while reading
  // digits instead of wrapping round to a small offset.
  EXPECT_EQ(due_text("+99999999999999999999999s"), "error: time offset is too large");
}

TEST(due_time, only_utc_years_0000_to_9999_are_accepted) {
  // The range applies to the time after conversion to UTC, not to the year as typed.
  // 9999-12-31T23:59:59+01:00 is 22:59:59Z and passes; 0000-01-01T00:59:59+01:00 would fall in the
  // last hour of the year before and is refused.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"0000-01-01T00:59:59-01:00", "0000-01-01T01:59:59Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"9999-12-31T23:59:59+01:00", "9999-12-31T22:59:59Z"},
  };
  for (const auto& [time, expected] : accepted) EXPECT_EQ(due_text(time), expected) << time;
  for (const std::string time : {"0000-01-01T00:00:00+01:00", "0000-01-01T00:59:59+01:00",
                                 "9999-12-31T23:59:59-01:00", "9999-12-31T23:00:00-01:00"}) {
    EXPECT_EQ(due_text(time),
              "error: time \"" + time + "\" is outside the years 0000 to 9999 in UTC");
  }
  // An offset that runs past the end of year 9999.
  const utc_seconds last_second = std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) +
                                  std::chrono::hours(23) + std::chrono::minutes(59) + 59s;
  // The same limit holds for offsets: from the last second of 9999, "+0s" stays inside and "+1s"
  // would need a fifth digit for the year.
  EXPECT_TRUE(parse_due_time("+0s", last_second).ok());
  EXPECT_FALSE(parse_due_time("+1s", last_second).ok());
}

TEST(alarm_id, accepts_the_documented_alphabet_only) {
  // The last three only resemble device names: "console" and "nul_" are longer words, and the
  // reserved COM names have a single digit, so "com10" is free. The row of 64 characters sits
  // exactly on the length limit.
  for (const std::string& id : std::vector<std::string>{
           "test-id", "a", "A.b_c-9", "9lives", std::string(64, 'x'), "console", "com10", "nul_"}) {
    EXPECT_TRUE(accept_id(id).ok()) << id;
  }
  // An extension does not free a device name, so "nul.txt" and "lpt9.x" are refused like "CON",
  // whatever the letter case. "é" is a letter but lies outside the accepted alphabet.
  for (const std::string& id :
       std::vector<std::string>{"", ".hidden", "-flag", "..", "a/b", "a\\b", "a b", "a:b", "é",
                                std::string(65, 'x'), "CON", "nul.txt", "Com1", "lpt9.x"}) {
    EXPECT_FALSE(accept_id(id).ok()) << id;
  }
}

/// "accepted", or the reason a body is refused.
std::string body_verdict(std::string_view body) {
  const verdict accepted = accept_body(body);
  return accepted ? "accepted" : accepted.failure().reason;
}

TEST(alarm_body, must_be_non_empty_utf8_and_at_most_64_kib) {
  EXPECT_EQ(body_verdict("x"), "accepted");
  EXPECT_EQ(body_verdict("caf\xc3\xa9\n"), "accepted");
  // The limit itself is accepted: 65536 bytes pass, and the 65537 below are refused.
  EXPECT_EQ(body_verdict(std::string(64 * 1024, 'x')), "accepted");
  EXPECT_EQ(body_verdict(""), "body is empty");
  EXPECT_EQ(body_verdict(std::string(64 * 1024 + 1, 'x')),
            "body is longer than 65536 bytes, the most accepted");
  // The byte 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte character whose second byte
  // is absent here.
  EXPECT_EQ(body_verdict("ab\xff"), "body is not valid UTF-8");
  EXPECT_EQ(body_verdict("\xc3"), "body is not valid UTF-8");
}

TEST(shell_rewrite, recognises_install_roots_and_recovers_the_typed_text) {
  // What follows the install root, its slash included, is the text as typed; a bare root, with or
  // without the slash, stands for "/". The folder under Users may have any name, such as "ann"
  // here.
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
  // A root must end at a slash, so "Gitlab" and "msys64x" do not match although they begin like
  // known roots. Also left alone are backslashes, a drive that is not one letter, an empty user
  // name, and a path that starts in the middle of the text.
  for (const std::string argument :
       {"/gsd-plan-phase 19", "C:/Program Files/Gitlab/x", "C:/Program Files/x",
        "C:\\Program Files\\Git\\x", "1:/msys64/x", "C:/msys64x/y", "CC:/msys64/y",
        "C:/Users//AppData/Local/Programs/Git/x", "buy milk at C:/msys64/", "C:/"}) {
    EXPECT_FALSE(rewritten_by_shell(argument).has_value()) << argument;
  }
}

TEST(command_line, reads_each_body_source) {
  auto parsed = parse_command_line({"new-alarm", "id", "+1h"});
  ASSERT_TRUE(parsed.ok());
  // Points into `parsed`, so it has to be fetched again after each new parse is assigned.
  auto* request = std::get_if<new_alarm_request>(&*parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->id, "id");
  EXPECT_EQ(request->time, "+1h");
  EXPECT_EQ(request->source, body_source::standard_input);
  EXPECT_FALSE(request->replace);

  // Options may stand before the positionals. The "-" is kept as the path, because the word after
  // --message-file is taken without a look at its form.
  parsed = parse_command_line({"new-alarm", "--replace", "id", "+1h", "--message-file", "-"});
  ASSERT_TRUE(parsed.ok());
  request = std::get_if<new_alarm_request>(&*parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->source, body_source::message_file);
  EXPECT_EQ(request->message_file, "-");
  EXPECT_TRUE(request->replace);

  // --replace after -- is a word of the body, so the flag stays false. "two words" stays one
  // element here; the joining comes later.
  parsed = parse_command_line({"new-alarm", "id", "+1h", "--", "--replace", "two words"});
  ASSERT_TRUE(parsed.ok());
  request = std::get_if<new_alarm_request>(&*parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->source, body_source::positional);
  EXPECT_EQ(request->body_words, (std::vector<std::string>{"--replace", "two words"}));
  EXPECT_FALSE(request->replace);

  // `wanted` serves only for its type: the lambda checks which alternative of the request the
  // parser chose.
  const auto holds = [](const std::vector<std::string>& arguments, auto wanted) {
    const auto read = parse_command_line(arguments);
    return read.ok() && std::holds_alternative<decltype(wanted)>(*read);
  };
  EXPECT_TRUE(holds({"list-alarms"}, list_alarms_request{}));
  EXPECT_TRUE(holds({"--help"}, help_request{}));
  EXPECT_TRUE(holds({"--version"}, version_request{}));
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
      {{"new-alarm", "id", "+1h", "--\x1b]0;x\x07"}, "unknown option \"--\\u{1b}]0;x\\u{7}\""},
      {{"snooze\r\n"}, "unknown sub-command \"snooze\\r\\n\""},
  };
  for (const auto& [arguments, message] : cases) {
    const auto parsed = parse_command_line(arguments);
    ASSERT_FALSE(parsed.ok()) << message;
    EXPECT_EQ(parsed.failure().message, message);
  }
}

TEST(alarm_file, text_round_trips_and_damage_is_detected) {
  // The body holds a blank line and a line that looks like a header. Only the first blank line
  // ends the headers; what follows it must come back byte for byte, CR included.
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
  // In turn: an empty file, an unknown format number, no due line, no id line, a due time that
  // can't be read, and a file cut off before the blank line that ends the headers.
  for (const std::string damaged :
       {"", "vell-alarm 2\nid: a\ndue: 2030-05-01T06:00:00Z\n\nx", "vell-alarm 1\nid: a\n\nx",
        "vell-alarm 1\ndue: 2030-05-01T06:00:00Z\n\nx", "vell-alarm 1\nid: a\ndue: soon\n\nx",
        "vell-alarm 1\nid: a\ndue: 2030-05-01T06:00:00Z"}) {
    EXPECT_FALSE(read_alarm_file_text(damaged).has_value()) << damaged;
  }
}

TEST(command_line, every_argument_but_the_message_files_path_must_be_text) {
  // The expected numbers count from 1. In the third row the bad byte in arguments[4] is skipped as
  // the path, so the one in arguments[5] is reported, as 6. In the second row the bad id comes
  // first and is reported as 2, although the path after it is no text either.
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::size_t>>> cases = {
      {{"new-alarm", "id", "+1h", "--message-file", "/tmp/caf\xe9"}, std::nullopt},
      {{"new-alarm", "id\xff", "+1h", "--message-file", "/tmp/caf\xe9"}, 2},
      {{"new-alarm", "id", "+1h", "--message-file", "m\xe9", "x\xe9"}, 6},
      // After -- every word is body, --message-file included.
      {{"new-alarm", "id", "+1h", "--", "--message-file", "caf\xe9"}, 6},
      // Only new-alarm has the option.
      {{"list-alarms", "--message-file", "caf\xe9"}, 3},
      {{"\xff", "--message-file", "x"}, 1},
  };
  for (const auto& [arguments, first] : cases) {
    EXPECT_EQ(first_argument_not_text(arguments), first) << arguments.back();
  }
}

TEST(shown_text, control_characters_are_escaped_and_the_rest_kept) {
  // The row with NUL gives its length, as the constructor would otherwise stop at the NUL. The row
  // with U+009B splits its literal because a hex escape would take the following 2 as another
  // digit. "cut" ends in a lead byte without its second byte, which is shown as a raw byte, not as
  // a code point.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"C:\\Users\\ann\\msg.txt", "C:\\Users\\ann\\msg.txt"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred", "\\u{1b}[31mred"},
      {std::string("nul\0x", 5), "nul\\u{0}x"},
      {"del\x7f", "del\\u{7f}"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u{9b}2J"},                                  // U+009B, a C1 control
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // é and U+00A0 are text
      {"cut\xc2", "cut\\x{c2}"},
      {"/tmp/caf\xe9/msg", "/tmp/caf\\x{e9}/msg"},  // a Latin-1 path's byte, not U+FFFD
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(escaped(text), shown) << shown;
  EXPECT_EQ(quoted("a\x1b"), "\"a\\u{1b}\"");
}

TEST(alarm_folder, the_first_variable_set_decides_and_one_naming_no_folder_is_refused) {
  std::map<std::string, os::path_setting> variables;
  // Reads the map by reference, so each change to `variables` below takes effect at the next
  // lookup. A name not in the map gives a default path_setting, which has to count as unset.
  const os::path_lookup lookup = [&](std::string_view name) -> os::path_setting {
    const auto found = variables.find(std::string(name));
    return found == variables.end() ? os::path_setting{} : found->second;
  };
  const auto path = [](std::string value) {
    return os::path_setting{os::path_setting_kind::path, std::move(value)};
  };
  const os::path_setting not_a_path{os::path_setting_kind::not_a_path, {}};
  const auto folder_or_reason = [&] {
    const auto folder = alarm_folder(lookup);
    return folder ? *folder : "refused: " + folder.failure().reason;
  };
  EXPECT_EQ(folder_or_reason(), "refused: set TORV_HOME, HOME or USERPROFILE");
  // From here variables are set from the weakest to the strongest, so each expectation shows the
  // newer one taking over. The order of these steps matters, as earlier values stay in the map.
  variables["USERPROFILE"] = path("u");
  EXPECT_EQ(folder_or_reason(), os::join_path(os::join_path("u", "torv"), "alarms"));
  variables["HOME"] = path("");  // empty counts as unset
  EXPECT_EQ(folder_or_reason(), os::join_path(os::join_path("u", "torv"), "alarms"));
  // USERPROFILE still names a usable folder at this point; the refusal shows that vell does not
  // fall through to it.
  variables["HOME"] = not_a_path;
  EXPECT_EQ(folder_or_reason(),
            "refused: HOME is set to a value that is not valid text and names no folder");
  variables["HOME"] = path("h\xe9");  // bytes, as a POSIX path may be
  EXPECT_EQ(folder_or_reason(), os::join_path(os::join_path("h\xe9", "torv"), "alarms"));
  // Under TORV_HOME the folder is t/alarms directly; only the home variables add a "torv" level in
  // between.
  variables["TORV_HOME"] = path("t");
  EXPECT_EQ(folder_or_reason(), os::join_path("t", "alarms"));
  variables["TORV_HOME"] = not_a_path;
  EXPECT_EQ(folder_or_reason(),
            "refused: TORV_HOME is set to a value that is not valid text and names no folder");
}

/// A scratch folder of its own, removed with its contents at the end of a test.
class scratch_folder {
 public:
  // Uses EXPECT because googletest's ASSERT macros can't be used in a constructor. A failed step
  // therefore marks the test as failed but lets it go on.
  scratch_folder() {
    auto base = intake_testing::temporary_folder();
    EXPECT_TRUE(base.ok());
    std::array<std::uint8_t, 8> noise{};
    EXPECT_TRUE(os::fill_random(noise.data(), noise.size()).ok());
    std::string name = "vell_test_";
    // Maps each random byte to a letter, 27 giving 'b', so the name has eight letters that suit
    // any file system. A random name keeps test runs at the same time out of each other's folders.
    for (const auto byte : noise) name += static_cast<char>('a' + byte % 26);
    path_ = os::join_path(base.ok() ? *base : std::string("."), name);
    EXPECT_TRUE(os::create_directory(path_).ok()) << path_;
  }
  // The result is dropped: a folder that can't be removed does not fail the test.
  ~scratch_folder() { (void)os::remove_tree(path_); }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it. fake_world can't be copied either, as it holds one of these.
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A run of vell against a scratch home, with stand-ins for its streams, variables and clock.
struct fake_world {
  scratch_folder home;
  std::map<std::string, std::string> variables;
  std::vector<std::string> not_paths;  ///< variables set to a value that names no folder
  std::optional<std::string> input;    ///< standard input; nothing means a read failure
  bool endless_input = false;          ///< standard input never ends, like a device
  bool output_fails = false;           ///< standard output is full
  bool output_closed = false;          ///< standard output is a pipe whose reader has gone
  std::string output;
  std::string error;
  // Counts calls over the whole life of the world, as run does not reset it. Tests use it to show
  // that a body given in another way leaves standard input unread.
  int input_reads = 0;
  // A test may move this between runs to change what vell takes for the present.
  utc_seconds now = fixed_now;

  // Names a folder that does not exist yet. That lets a test show that nothing was stored by
  // checking that alarms() is still missing.
  fake_world() { variables["TORV_HOME"] = os::join_path(home.path(), "torv"); }

  // Throws when TORV_HOME has been taken out of `variables`, so call it only while the variable is
  // set.
  std::string alarms() const { return os::join_path(variables.at("TORV_HOME"), "alarms"); }

  // Runs vell once, as one start of the program would. Only output and error are cleared; files,
  // variables and input stay, so runs in a row share one store, and an input that was read once is
  // given again in full to the next run.
  int run(const std::vector<std::string>& arguments) {
    output.clear();
    error.clear();
    const outside_world io{
        [this](std::size_t most) -> os::result<std::string> {
          ++input_reads;
          // An endless input gives what is asked for; asking for all of it would exhaust memory.
          if (endless_input) {
            // A request for more than 1 MiB fails like exhausted memory. A vell that tried to read
            // the whole input would then report a read failure, not a body that is too long, and
            // the test would see the difference.
            if (most > (1u << 20)) return os::error{12, os::error_kind::other, "out of memory", ""};
            return std::string(most, 'z');
          }
          // Cuts the input at the size asked for, so an input of 65537 bytes reaches vell in full
          // only if it asks for at least that many.
          if (input) return input->substr(0, most);
          return os::error{5, os::error_kind::other, "read failed", ""};
        },
        [this](std::string_view text) -> os::status {
          // Empty text succeeds even on a full or closed output, as there is nothing to write.
          if (output_fails && !text.empty()) {
            return os::error{28, os::error_kind::other, "No space left", ""};
          }
          if (output_closed && !text.empty()) {
            return os::error{32, os::error_kind::broken_pipe, "Broken pipe", ""};
          }
          output += text;
          return os::success();
        },
        [this](std::string_view text) { error += text; },
        [this](std::string_view name) -> os::path_setting {
          // Looked up before `variables`, so a name listed here counts as no path even though the
          // constructor has given TORV_HOME a good value.
          if (std::find(not_paths.begin(), not_paths.end(), name) != not_paths.end()) {
            return {os::path_setting_kind::not_a_path, {}};
          }
          const auto found = variables.find(std::string(name));
          if (found == variables.end()) return {};
          return {os::path_setting_kind::path, found->second};
        },
        [this] { return now; },
    };
    return run_vell(arguments, io);
  }

  std::vector<std::string> stored_files() const {
    auto names = os::list_directory(alarms());
    // A folder that is missing or can't be listed gives an empty list, so an empty result alone
    // does not show that the folder was not made.
    if (!names) return {};
    // Directory order is not specified, so the names are sorted to compare with a fixed list.
    std::sort(names->begin(), names->end());
    return *names;
  }

  std::string stored_body(const std::string& id) const {
    auto text = os::read_file(alarm_path(alarms(), id));
    // Placeholder text instead of a failure lets the caller's EXPECT_EQ print what was found in
    // place of the body.
    if (!text) return "<missing>";
    const auto alarm = read_alarm_file_text(*text);
    return alarm ? alarm->body : "<damaged>";
  }
};

TEST(new_alarm, each_body_source_is_stored_and_reported_on_one_line) {
  fake_world world;
  world.input = "stdin reminder body";
  EXPECT_EQ(world.run({"new-alarm", "from-stdin", "+1h"}), 0);
  // The confirmation goes to standard error, so standard output stays empty.
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: from-stdin due 2030-05-01T07:00:00Z\n");
  EXPECT_EQ(world.output, "");
  EXPECT_EQ(world.stored_body("from-stdin"), "stdin reminder body");

  const std::string message_file = os::join_path(world.home.path(), "msg.txt");
  ASSERT_TRUE(os::write_file(message_file, "reminder from file\n").ok());
  // An absolute time does not depend on the clock. The line end at the end of the file belongs to
  // the body and is stored with it.
  EXPECT_EQ(
      world.run({"new-alarm", "from-file", "2030-06-01T00:00:00Z", "--message-file", message_file}),
      0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: from-file due 2030-06-01T00:00:00Z\n");
  EXPECT_EQ(world.stored_body("from-file"), "reminder from file\n");

  // `input` is still set here, yet the words after -- make the body, joined by one space.
  EXPECT_EQ(world.run({"new-alarm", "positional", "+2d", "--", "buy", "milk"}), 0);
  EXPECT_EQ(world.error, "NEW-ALARM-SCHEDULED: positional due 2030-05-03T06:00:00Z\n");
  EXPECT_EQ(world.stored_body("positional"), "buy milk");

  EXPECT_EQ(world.input_reads, 1);  // only the body without an option comes from input
  EXPECT_EQ(world.stored_files(),
            (std::vector<std::string>{"from-file.alarm", "from-stdin.alarm", "positional.alarm"}));
}

TEST(new_alarm, a_shell_rewritten_body_is_refused_with_advice) {
  fake_world world;
  // The body is a single argument with a space inside, as a shell passes on a quoted
  // "/gsd-plan-phase 19" after rewriting its start.
  EXPECT_EQ(
      world.run({"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"}),
      2);
  EXPECT_EQ(world.error,
            "NEW-ALARM-INVALID: MSYS-mangled positional body \"C:/Program "
            "Files/Git/gsd-plan-phase 19\": a Unix-like shell rewrote \"/gsd-plan-phase 19\" "
            "into a Windows path; pass the body on standard input or with --message-file, or "
            "turn the shell's path conversion off (MSYS_NO_PATHCONV=1)\n");
  // No input was set, so a read would have failed with another message; the count shows that the
  // body was refused without trying one.
  EXPECT_EQ(world.input_reads, 0);
  EXPECT_TRUE(world.stored_files().empty());
  EXPECT_FALSE(os::path_exists(world.alarms()));
}

TEST(new_alarm, rejected_input_writes_nothing_and_exits_2) {
  fake_world world;
  const std::string missing_file = os::join_path(world.home.path(), "missing.txt");
  // Hides vell::rejection inside this test. Only the start of each message is compared, as some go
  // on with the system's own wording.
  struct rejection {
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::string starts_with;
  };
  // The input "b" would be a good body, so in those rows the fault lies in the arguments. No input
  // at all makes the read fail. In the row with "--" and an empty word the command line is
  // complete, but the joined body is empty.
  const std::vector<rejection> cases = {
      {{"new-alarm", "a/../x", "+1h"}, "b", "NEW-ALARM-INVALID: id may hold only"},
      {{"new-alarm", ".x", "+1h"}, "b", "NEW-ALARM-INVALID: id must not start"},
      {{"new-alarm", "x", "soon"}, "b", "NEW-ALARM-INVALID: time \"soon\" is neither"},
      {{"new-alarm", "x", "+1h"}, "", "NEW-ALARM-INVALID: body is empty"},
      {{"new-alarm", "x", "+1h"}, "\xfe", "NEW-ALARM-INVALID: body is not valid UTF-8"},
      {{"new-alarm", "x", "+1h"}, std::string(65537, 'b'), "NEW-ALARM-INVALID: body is longer"},
      {{"new-alarm", "x", "0000-01-01T00:00:00+01:00"}, "b", "NEW-ALARM-INVALID: time \""},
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
    // Exactly one line end: a refused new-alarm reports one line and does not print the usage
    // text, unlike an unknown sub-command.
    EXPECT_EQ(std::count(world.error.begin(), world.error.end(), '\n'), 1) << world.error;
    EXPECT_TRUE(world.error.ends_with("\n"));
  }
  // The cases share one world, so this covers them together: none of them got as far as making the
  // folder.
  EXPECT_FALSE(os::path_exists(world.alarms()));
}

TEST(new_alarm, a_stored_id_needs_replace) {
  fake_world world;
  world.input = "first";
  ASSERT_EQ(world.run({"new-alarm", "same", "+1h"}), 0);
  world.input = "second";
  // The second time differs as well as the body, so keeping the first alarm can't be mistaken for
  // storing an equal one.
  EXPECT_EQ(world.run({"new-alarm", "same", "+2h"}), 2);
  EXPECT_EQ(world.error,
            "NEW-ALARM-INVALID: alarm \"same\" already exists; pass --replace to overwrite it\n");
  EXPECT_EQ(world.stored_body("same"), "first");

  // `input` still holds "second". Two hours after 06:00 is the 08:00 in the message, which shows
  // that the due time was replaced along with the body.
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
  // TORV_HOME now names a regular file, so no folder can be made beneath it. The arguments and
  // body are good, hence status 1 for the store and not 2 for the input.
  world.variables["TORV_HOME"] = blocker;
  world.input = "body";
  EXPECT_EQ(world.run({"new-alarm", "x", "+1h"}), 1);
  EXPECT_TRUE(world.error.starts_with("vell: cannot write the alarm store \"" +
                                      os::join_path(blocker, "alarms") + "\": "))
      << world.error;

  // With no variables there is nowhere to put the store. alarms() would throw from here on.
  world.variables.clear();
  EXPECT_EQ(world.run({"new-alarm", "x", "+1h"}), 1);
  EXPECT_EQ(world.error,
            "vell: no place for the alarm store: set TORV_HOME, HOME or USERPROFILE\n");
}

TEST(new_alarm, an_endless_body_is_cut_at_the_limit_and_refused) {
  fake_world world;
  world.endless_input = true;
  EXPECT_EQ(world.run({"new-alarm", "z", "+1h"}), 2);
  EXPECT_EQ(world.error, "NEW-ALARM-INVALID: body is longer than 65536 bytes, the most accepted\n");
  EXPECT_FALSE(os::path_exists(world.alarms()));
}

TEST(new_alarm, due_times_at_the_ends_of_the_range_are_listed_back) {
  fake_world world;
  ASSERT_EQ(world.run({"new-alarm", "last", "9999-12-31T23:59:59Z", "--", "b"}), 0);
  // The negative zone is added: 00:59:59 plus 59 minutes is 01:58:59 in UTC. It is stored second
  // but listed first, as the listing goes by due time.
  ASSERT_EQ(world.run({"new-alarm", "first", "0000-01-01T00:59:59-00:59", "--", "a"}), 0);
  // Listing reads the due times back from the files, so both ends of the range have to survive
  // being written as text and parsed again.
  EXPECT_EQ(world.run({"list-alarms"}), 0) << world.error;
  EXPECT_EQ(world.output,
            "0000-01-01T01:58:59Z  first  a\n"
            "9999-12-31T23:59:59Z  last  b\n");
}

TEST(new_alarm, the_store_is_private_to_the_user) {
  fake_world world;
  world.input = "personal";
  ASSERT_EQ(world.run({"new-alarm", "x", "+1h"}), 0);
  const auto folder_bits = os::permission_bits(world.alarms());
  // Ends the test here on a system without permission bits, so the checks below run only where
  // they mean something.
  if (!folder_bits) GTEST_SKIP() << "no permission bits on this system";
  EXPECT_EQ(*folder_bits, 0700u);
  EXPECT_EQ(os::permission_bits(world.variables.at("TORV_HOME")), 0700u);  // made by vell too
  EXPECT_EQ(os::permission_bits(alarm_path(world.alarms(), "x")), 0600u);
  // A replacement is published from a newly written file, which has to be made private again; it
  // does not keep the bits of the file it replaces.
  ASSERT_EQ(world.run({"new-alarm", "x", "+1h", "--replace"}), 0);
  EXPECT_EQ(os::permission_bits(alarm_path(world.alarms(), "x")), 0600u);
}

TEST(new_alarm, only_stale_temporary_files_of_its_own_are_removed) {
  fake_world world;
  world.input = "body";
  ASSERT_EQ(world.run({"new-alarm", "keep", "+1h"}), 0);
  // The flag tells whether vell would have written the name itself. In the second row the id
  // contains dots and a dash, so the id can't be found by cutting at the first dot. The refused
  // names have eleven digits, a space in the id, or no leading dot, among other faults.
  const std::vector<std::pair<std::string, bool>> names = {
      {".a.tmp-0123456789ab", true},
      {".my-id.v2.tmp-ffffffffffff", true},
      {".a.tmp-0123456789ag", false},  // not the digits vell writes
      {".a.tmp-0123456789a", false},
      {"..tmp-0123456789ab", false},  // no id
      {".a b.tmp-0123456789ab", false},
      {"a.tmp-0123456789ab", false},
      {".notes", false},
  };
  for (const auto& [name, ours] : names) {
    ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), name), "partial").ok()) << name;
  }
  // Leaves out the two real alarms, so that the rest can be compared with the names planted above.
  auto stored = [&] {
    std::vector<std::string> files = world.stored_files();
    std::erase(files, "keep.alarm");
    std::erase(files, "x.alarm");
    return files;
  };
  const std::vector<std::string> everything = stored();
  // Makes sure that each planted file is there before its removal or survival is judged.
  ASSERT_EQ(everything.size(), names.size());

  // Written just now: a writer may still be about to publish them.
  world.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // With --replace the same command works both times, first creating x and then overwriting it.
  // Saving an alarm is what sets off the clean-up.
  ASSERT_EQ(world.run({"new-alarm", "x", "+1h", "--replace"}), 0);
  EXPECT_EQ(stored(), everything);

  // Moving vell's clock ahead makes the files look two minutes old without waiting, which is past
  // the one-minute limit.
  world.now += std::chrono::minutes(2);
  ASSERT_EQ(world.run({"new-alarm", "x", "+1h", "--replace"}), 0);
  std::vector<std::string> left;
  for (const auto& [name, ours] : names) {
    if (!ours) left.push_back(name);
  }
  // Sorted like stored_files, so the two lists can be compared element by element.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(stored(), left);
  EXPECT_TRUE(os::path_exists(alarm_path(world.alarms(), "keep")));
}

TEST(new_alarm, control_characters_in_messages_and_listings_are_escaped) {
  fake_world world;
  EXPECT_EQ(world.run({"new-alarm", "a\x1b[2J", "+1h", "--", "x"}), 2);
  EXPECT_TRUE(world.error.ends_with(": \"a\\u{1b}[2J\"\n")) << world.error;

  // The path holds a line end and an ESC. Both must be escaped in the message, or it would spread
  // over two lines and send the ESC to the terminal.
  const std::string path = os::join_path(world.home.path(), "no\nsuch\x1b");
  EXPECT_EQ(world.run({"new-alarm", "a", "+1h", "--message-file", path}), 2);
  EXPECT_TRUE(world.error.starts_with("NEW-ALARM-INVALID: cannot read message file \"" +
                                      escaped(path) + "\": "))
      << world.error;
  EXPECT_EQ(world.error.find('\x1b'), std::string::npos);

  // Control characters are allowed in a body and are stored; the escaping happens when it is
  // shown. The listing ends at the body's first line end, so "second" does not appear.
  ASSERT_EQ(world.run({"new-alarm", "a", "+1h", "--", "\x1b]0;owned\x07 tea\nsecond"}), 0);
  EXPECT_EQ(world.run({"list-alarms"}), 0);
  EXPECT_EQ(world.output, "2030-05-01T07:00:00Z  a  \\u{1b}]0;owned\\u{7} tea\n");
}

TEST(output, a_failed_write_is_reported_and_exits_1) {
  fake_world world;
  world.output_fails = true;
  // Has to come before the first alarm is stored: with an empty store the listing is empty, and
  // the full output goes unnoticed.
  EXPECT_EQ(world.run({"list-alarms"}), 0);  // nothing to write: nothing failed
  // Gives list-alarms something to write in the loop below. It succeeds on a full output because
  // its confirmation goes to standard error.
  ASSERT_EQ(world.run({"new-alarm", "a", "+1h", "--", "tea"}), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list-alarms"}, {"--help"}, {"--version"}}) {
    EXPECT_EQ(world.run(arguments), 1) << arguments[0];
    EXPECT_EQ(world.error, "vell: cannot write to standard output: No space left (os error 28)\n");
  }
}

TEST(output, a_closed_pipe_ends_vell_quietly_at_once) {
  fake_world world;
  world.output_closed = true;
  ASSERT_EQ(world.run({"new-alarm", "a", "+1h", "--", "tea"}), 0);  // writes no output
  ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), "broken.alarm"), "garbage").ok());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list-alarms"}, {"--help"}, {"--version"}}) {
    EXPECT_EQ(world.run(arguments), exit_output_closed) << arguments[0];
    // Not even the warning about the unreadable file that list-alarms gives after its listing.
    EXPECT_EQ(world.error, "") << arguments[0];
  }
}

TEST(list_alarms, prints_alarms_in_due_order) {
  fake_world world;
  EXPECT_EQ(world.run({"list-alarms"}), 0);  // no store yet
  EXPECT_EQ(world.output, "");

  // Only the first line of a body is listed, so "second line" is missing from the output below.
  world.input = "later\nsecond line";
  ASSERT_EQ(world.run({"new-alarm", "b-late", "+3h"}), 0);
  world.input = "soon";
  ASSERT_EQ(world.run({"new-alarm", "z-soon", "+1h"}), 0);
  world.input = "tie";
  // Due at the same second as b-late and stored after it, yet listed before it: ties go by id, not
  // by the order of storing.
  ASSERT_EQ(world.run({"new-alarm", "a-tie", "+3h"}), 0);
  // A temporary file left in the folder is passed over without a warning, as the empty error below
  // shows, while a damaged .alarm file is reported.
  ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), ".z.tmp-1"), "partial").ok());

  EXPECT_EQ(world.run({"list-alarms"}), 0);
  EXPECT_EQ(world.output,
            "2030-05-01T07:00:00Z  z-soon  soon\n"
            "2030-05-01T09:00:00Z  a-tie  tie\n"
            "2030-05-01T09:00:00Z  b-late  later\n");
  EXPECT_EQ(world.error, "");

  ASSERT_TRUE(os::write_file(os::join_path(world.alarms(), "broken.alarm"), "garbage").ok());
  // One damaged file does not stop the listing: the good alarms are still printed, and status 1
  // tells that something was left out.
  EXPECT_EQ(world.run({"list-alarms"}), 1);
  EXPECT_EQ(world.error, "vell: skipped unreadable alarm file \"broken.alarm\"\n");
  EXPECT_NE(world.output.find("z-soon"), std::string::npos);
}

TEST(list_alarms, a_store_not_made_yet_is_empty_but_one_that_cannot_be_read_fails) {
  fake_world world;
  // Neither a nor a/b exists, so the store is missing along with two of its parents, which still
  // counts as an empty store.
  world.variables["TORV_HOME"] = os::join_path(os::join_path(world.home.path(), "a"), "b");
  EXPECT_EQ(world.run({"list-alarms"}), 0);
  EXPECT_EQ(world.output + world.error, "");

  const std::string file = os::join_path(world.home.path(), "file");
  ASSERT_TRUE(os::write_file(file, "not a folder").ok());
  // First the home itself is a file, then a path that leads through that file. In both cases
  // "alarms" can't exist, but this must not pass for a store that was not made yet.
  for (const std::string& torv : {file, os::join_path(file, "deeper")}) {
    world.variables["TORV_HOME"] = torv;
    EXPECT_EQ(world.run({"list-alarms"}), 1) << torv;
    EXPECT_EQ(world.output, "");
    EXPECT_TRUE(world.error.starts_with("vell: cannot read the alarm store \"" +
                                        os::join_path(torv, "alarms") + "\": "))
        << world.error;
  }
}

TEST(vell_app, a_variable_that_names_no_folder_is_refused_and_nothing_is_stored) {
  fake_world world;
  // HOME would give a usable folder, but TORV_HOME is set and decides first. A fall back to HOME
  // would store the alarm where the user did not ask for it.
  world.variables["HOME"] = os::join_path(world.home.path(), "home");
  world.not_paths = {"TORV_HOME"};
  world.input = "body";
  const std::string refusal =
      "vell: no place for the alarm store: TORV_HOME is set to a value that is not valid text "
      "and names no folder\n";
  EXPECT_EQ(world.run({"new-alarm", "x", "+1h"}), 1);
  EXPECT_EQ(world.error, refusal);
  EXPECT_EQ(world.run({"list-alarms"}), 1);
  EXPECT_EQ(world.error, refusal);
  // HOME's folder was not made either, so the refused variable did not send the store there.
  EXPECT_FALSE(os::path_exists(world.variables["HOME"]));
  EXPECT_FALSE(os::path_exists(world.variables["TORV_HOME"]));
}

TEST(vell_usage, help_and_usage_errors) {
  fake_world world;
  EXPECT_EQ(world.run({"--help"}), 0);
  EXPECT_EQ(world.output, usage_text);
  EXPECT_NE(world.output.find("vell --version"), std::string::npos);
  EXPECT_EQ(world.run({"--version"}), 0);
  EXPECT_EQ(world.output, "vell " VELL_VERSION "\n");
  EXPECT_EQ(world.error, "");
  // The version the build gives, as three numbers.
  const std::string version = VELL_VERSION;
  // Two dots and nothing but digits beside them.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  EXPECT_EQ(world.run({"frobnicate"}), 2);
  // Errors outside new-alarm are followed by the whole usage text.
  EXPECT_EQ(world.error, std::string("vell: unknown sub-command \"frobnicate\"\n") + usage_text);
  EXPECT_EQ(world.run({}), 2);
  EXPECT_TRUE(world.error.starts_with("vell: no sub-command given\n"));
}

// The built vell, run as a child process: what only a whole process shows.

/// The path of the built vell, which lands beside this test.
std::string built_vell() {
  auto self = os::executable_path();
  EXPECT_TRUE(self.ok());
  // If the path of this test is unknown, the failure is already recorded and the name is joined to
  // an empty path.
  return os::join_path(os::parent_path(self.ok() ? *self : std::string()), VELL_EXECUTABLE_NAME);
}

/// Starts vell with the store under `torv`; it waits for its standard input to end.
std::unique_ptr<guarded_child> start_vell(const std::vector<std::string>& arguments,
                                          const std::string& torv) {
  auto child = guarded_child::start({built_vell(), arguments, {{"TORV_HOME", torv}}});
  if (!child) {
    ADD_FAILURE() << "cannot start vell: " << os::debug_form(child.failure());
    // Callers must check for null before they use the child.
    return nullptr;
  }
  return std::move(*child);
}

/// Exit code and standard error of a child whose input has been given.
struct finished_run {
  std::uint32_t code = 0;
  std::string error;
};

// Waits for a child to end and gathers what it said. Close the child's standard input first if it
// reads one, or both sides wait for each other. Standard output is not read here, so this suits
// runs that print little.
finished_run finish(guarded_child& child) {
  finished_run run;
  // Read before waiting: a child whose error pipe is full can't go on until someone reads it, and
  // so would not end.
  run.error = intake_testing::read_to_end(child.process().standard_error());
  auto ended = child.wait();
  EXPECT_TRUE(ended.ok());
  if (!ended) return run;
  EXPECT_FALSE(ended->ended_by_guard) << "vell ran past its time limit";
  const os::exit_status& status = ended->status;
  // Follows the shell's convention, so one number covers both ways to end: signal 13 becomes 141,
  // while a normal exit keeps its code.
  run.code = status.signal != 0 ? 128u + static_cast<unsigned>(status.signal) : status.code;
  return run;
}

TEST(vell_processes, of_writers_racing_for_a_new_id_exactly_one_succeeds) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  const std::string alarms = os::join_path(torv, "alarms");
  constexpr std::size_t writers = 24;
  constexpr int rounds = 8;
  std::vector<std::string> expected_files;
  for (int round = 0; round < rounds; ++round) {
    const std::string id = "same-" + std::to_string(round);
    // The names are added in sorted order, which the comparison with the sorted folder at the end
    // relies on. That holds for up to ten rounds; "same-10" would sort before "same-2".
    expected_files.push_back(id + ".alarm");
    std::vector<std::unique_ptr<guarded_child>> children;
    for (std::size_t i = 0; i < writers; ++i) {
      auto child = start_vell({"new-alarm", id, "+1h"}, torv);
      ASSERT_TRUE(child);
      children.push_back(std::move(child));
    }
    // Each writer has its body and waits for the end of its input; ending them all at once
    // lets them race.
    // Long bodies keep each writer busy between its first look at the store and its last.
    const auto body_of_writer = [](std::size_t i) {
      // Each body starts with its writer's number, so the stored alarm tells who wrote it. At
      // about 60000 bytes it stays under the limit of 65536.
      return "writer " + std::to_string(i) + ": " + std::string(60000, 'x');
    };
    for (std::size_t i = 0; i < writers; ++i) {
      const std::string body = body_of_writer(i);
      // The pipe stays open after the body, so no writer can start to store before the loop below
      // closes the inputs.
      EXPECT_TRUE(children[i]->process().standard_input().write_all(body.data(), body.size()).ok());
    }
    for (auto& child : children) child->process().standard_input().close();
    std::vector<std::string> winners;
    for (std::size_t i = 0; i < writers; ++i) {
      const finished_run run = finish(*children[i]);
      if (run.code == 0) {
        winners.push_back(body_of_writer(i));
        EXPECT_TRUE(run.error.starts_with("NEW-ALARM-SCHEDULED: " + id + " due ")) << run.error;
      } else {
        // Losing the race is the only failure allowed: any other status or message from a loser
        // fails the test.
        EXPECT_EQ(run.code, 2u) << run.error;
        EXPECT_EQ(run.error, "NEW-ALARM-INVALID: alarm \"" + id +
                                 "\" already exists; pass --replace to overwrite it\n");
      }
    }
    // Has to stop the test on failure, as the check of the stored body below uses the one winner.
    ASSERT_EQ(winners.size(), 1u) << "round " << round;
    auto text = os::read_file(alarm_path(alarms, id));
    ASSERT_TRUE(text.ok());
    const auto stored = read_alarm_file_text(*text);
    ASSERT_TRUE(stored.has_value());
    // The stored body has to be that of the writer that reported success; a loser that overwrote
    // it would show up here.
    EXPECT_EQ(stored->body, winners.front()) << "round " << round;
  }
  auto names = os::list_directory(alarms);  // and no temporary file left behind
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, expected_files);
}

TEST(vell_processes, writers_racing_with_replace_all_succeed_and_one_body_stays_whole) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  constexpr std::size_t writers = 12;
  std::vector<std::unique_ptr<guarded_child>> children;
  for (std::size_t i = 0; i < writers; ++i) {
    auto child = start_vell({"new-alarm", "shared", "+1h", "--replace"}, torv);
    ASSERT_TRUE(child);
    children.push_back(std::move(child));
  }
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < writers; ++i) {
    // Each body repeats one letter, 'a' to 'l' for the twelve writers, so a file mixed from two
    // writers would equal none of them.
    bodies.push_back(std::string(1000, static_cast<char>('a' + i)));
    auto& input = children[i]->process().standard_input();
    EXPECT_TRUE(input.write_all(bodies.back().data(), bodies.back().size()).ok());
    input.close();
  }
  for (auto& child : children) {
    const finished_run run = finish(*child);
    // With --replace no writer may be refused, whether it came first or found an alarm already
    // there.
    EXPECT_EQ(run.code, 0u) << run.error;
  }
  const std::string alarms = os::join_path(torv, "alarms");
  auto text = os::read_file(alarm_path(alarms, "shared"));
  ASSERT_TRUE(text.ok());
  const auto stored = read_alarm_file_text(*text);
  ASSERT_TRUE(stored.has_value());
  // Which writer comes last is left open; what counts is that the file holds one of the bodies
  // whole.
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), stored->body), bodies.end());
  // One file for twelve writers: no temporary file is left over.
  EXPECT_EQ(os::list_directory(alarms)->size(), 1u);
}

TEST(vell_processes, an_endless_standard_input_is_not_read_past_the_limit) {
  // Needed for the test's own process: it goes on writing after vell has closed its end, and the
  // signal would otherwise end the test instead of making the write fail.
  os::ignore_broken_pipe_signal();
  scratch_folder home;
  auto child = start_vell({"new-alarm", "z", "+1h"}, os::join_path(home.path(), "torv"));
  ASSERT_TRUE(child);
  // vell stops reading after the limit and ends, which breaks the pipe long before 64 MiB.
  const std::string block(1 << 20, 'z');
  // 64 blocks of 1 MiB. The bound lets the loop end even if vell swallowed the whole input; `sent`
  // would then reach it and the check below would fail.
  constexpr std::size_t plenty = std::size_t{64} << 20;
  std::size_t sent = 0;
  while (sent < plenty &&
         child->process().standard_input().write_all(block.data(), block.size()).ok()) {
    sent += block.size();
  }
  child->process().standard_input().close();
  const finished_run run = finish(*child);
  EXPECT_LT(sent, plenty);
  EXPECT_EQ(run.code, 2u);
  EXPECT_EQ(run.error, "NEW-ALARM-INVALID: body is longer than 65536 bytes, the most accepted\n");
}

/// A store under `torv` whose listing is more than any pipe holds, so that a listing is still
/// being written when its reader goes.
void store_a_listing_larger_than_a_pipe(const std::string& torv) {
  // Stores the alarms inside this process, which is quicker than starting the program forty times.
  // The world's own scratch home is not used, as TORV_HOME is pointed at the caller's folder.
  fake_world world;
  world.variables["TORV_HOME"] = torv;
  // One line without a break, so the listing, which shows a body's first line, prints it whole.
  world.input = std::string(60000, 'w');
  for (int i = 0; i < 40; ++i) {  // 2.4 MB; a pipe holds at most 1 MiB here
    // A fatal failure here leaves only this function, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(world.run({"new-alarm", "big-" + std::to_string(i), "+1h"}), 0) << world.error;
  }
}

TEST(vell_processes, a_listing_to_a_closed_pipe_ends_quietly_as_a_closed_pipe_ends_a_program) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  ASSERT_NO_FATAL_FAILURE(store_a_listing_larger_than_a_pipe(torv));
  auto child = start_vell({"list-alarms"}, torv);
  ASSERT_TRUE(child);
  child->process().standard_input().close();
  child->process().standard_output().close();  // the reader goes, as `head` does after its lines
  // Read to its end before the wait, for the same reason as in finish. finish itself is not used
  // because the test has to tell a signal from an exit code.
  const std::string error = intake_testing::read_to_end(child->process().standard_error());
  const auto ended = child->wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(error, "");
#ifdef _WIN32
  // Windows has no such signal to end by, so the status is the plain number.
  EXPECT_EQ(ended->status.code, 141u);
#else
  // Elsewhere the process must be ended by the signal itself; an exit with code 141 would not
  // pass.
  EXPECT_EQ(ended->status.signal, SIGPIPE) << "exit code " << ended->status.code;
#endif
}

TEST(vell_processes, new_alarm_with_both_outputs_closed_stores_the_alarm_and_exits_0) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  auto child = start_vell({"new-alarm", "tea", "+1h"}, torv);
  ASSERT_TRUE(child);
  // vell is still waiting for its body, so both outputs are sure to be closed before it has
  // anything to say. Giving the body first would leave that to chance.
  child->process().standard_output().close();
  child->process().standard_error().close();  // the confirmation has no reader
  const std::string body = "brew";
  ASSERT_TRUE(child->process().standard_input().write_all(body.data(), body.size()).ok());
  child->process().standard_input().close();
  const auto ended = child->wait();
  ASSERT_TRUE(ended.ok());
  // A confirmation that can't be delivered does not turn a stored alarm into a failure.
  EXPECT_TRUE(ended->status.success())
      << "code " << ended->status.code << ", signal " << ended->status.signal;
  auto text = os::read_file(alarm_path(os::join_path(torv, "alarms"), "tea"));
  ASSERT_TRUE(text.ok());
  const auto stored = read_alarm_file_text(*text);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->body, body);
}

#ifndef _WIN32
// What only a POSIX system has: arguments that are bytes rather than text, an endless file and
// a full one.

TEST(vell_processes, an_argument_that_is_not_text_is_refused_by_its_index) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  // The index counts the program as 0. In the third row a whole é comes before the stray byte, so
  // the argument is refused for its last byte alone. In the last row new-alarm is not the first
  // argument, so the message begins with "vell:".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"new-alarm", "id\xff", "+1h"}, "NEW-ALARM-INVALID: argument 2 is not valid text\n"},
      {{"new-alarm", "id", "+1h", "--", "caf\xc3"},
       "NEW-ALARM-INVALID: argument 5 is not valid text\n"},
      {{"list-alarms", "\xc3\xa9\xc3"}, "vell: argument 2 is not valid text\n"},
      {{"\xff", "new-alarm"}, "vell: argument 1 is not valid text\n"},
  };
  for (const auto& [arguments, expected] : cases) {
    auto child = start_vell(arguments, torv);
    ASSERT_TRUE(child);
    // Without this, a vell that wrongly accepted its arguments would wait for a body instead of
    // failing the test quickly.
    child->process().standard_input().close();
    const finished_run run = finish(*child);
    EXPECT_EQ(run.code, 2u) << expected;
    EXPECT_EQ(run.error, expected);
  }
  EXPECT_FALSE(os::path_exists(torv));  // refused before anything was stored
}

/// Runs a shell command with the arguments "$1"...; true when it exits 0.
bool shell(const std::string& command, const std::vector<std::string>& arguments) {
  // The word "sh" fills $0, so the given arguments start at $1. Paths go in as arguments and not
  // as part of the command, so spaces and odd bytes in them need no quoting of their own.
  std::vector<std::string> all = {"-c", command, "sh"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return intake_testing::run_to_end({"/bin/sh", all, {}}).exit_code() == 0;
}

/// vell with the store under `torv`, given no input; its exit code, output and error.
struct listed_run {
  std::uint32_t code = 0;
  std::string output;
  std::string error;
};
// Runs the built program to its end and keeps both outputs, which finish does not do. The default
// for `program` is worked out anew at each call.
listed_run run_vell_process(const std::vector<std::string>& arguments, const std::string& torv,
                            const std::string& body = {},
                            const std::string& program = built_vell()) {
  intake_testing::run_settings settings;
  settings.standard_input = body;
  const auto run =
      intake_testing::run_to_end({program, arguments, {{"TORV_HOME", torv}}}, settings);
  return {run.exit_code(), run.out, run.err};
}

TEST(vell_processes, paths_that_are_not_text_are_used_as_their_bytes) {
  scratch_folder home;
  // The byte 0xe9 on its own is not valid UTF-8, so the store's folder has a name that is no text.
  // vell has to make it, write into it and list it by its bytes.
  const std::string torv = os::join_path(home.path(), "caf\xe9");
  // vell started by a path in Latin-1 as well: its own name is no argument to refuse.
  const std::string program = os::join_path(home.path(), "vell\xe9");
  // A link gives the program a second name without copying it.
  ASSERT_TRUE(shell("ln -s \"$1\" \"$2\"", {built_vell(), program}));
  const auto stored = run_vell_process({"new-alarm", "tea", "+1h"}, torv, "brew", program);
  EXPECT_EQ(stored.code, 0u) << stored.error;
  EXPECT_TRUE(stored.error.starts_with("NEW-ALARM-SCHEDULED: tea due ")) << stored.error;
  EXPECT_TRUE(os::is_regular_file(alarm_path(os::join_path(torv, "alarms"), "tea")));
  const auto listed = run_vell_process({"list-alarms"}, torv);
  EXPECT_EQ(listed.code, 0u) << listed.error;
  EXPECT_NE(listed.output.find("  tea  brew\n"), std::string::npos) << listed.output;

  // A message file in a Latin-1 folder (a temporary folder so named) is read; one that is not
  // there is named by its bytes.
  const std::string message_file = os::join_path(home.path(), "msg\xe9.txt");
  ASSERT_TRUE(os::write_file(message_file, "from latin-1").ok());
  const auto from_file =
      run_vell_process({"new-alarm", "file", "+1h", "--message-file", message_file}, torv);
  EXPECT_EQ(from_file.code, 0u) << from_file.error;
  EXPECT_TRUE(from_file.error.starts_with("NEW-ALARM-SCHEDULED: file due ")) << from_file.error;
  // The added 0xff makes a name that does not exist. Both odd bytes show up in the message as
  // \x{e9} and \x{ff}, so the user can tell which file was meant.
  const auto missing =
      run_vell_process({"new-alarm", "gone", "+1h", "--message-file", message_file + "\xff"}, torv);
  EXPECT_EQ(missing.code, 2u);
  EXPECT_TRUE(missing.error.starts_with("NEW-ALARM-INVALID: cannot read message file \"" +
                                        os::join_path(home.path(), "msg\\x{e9}.txt\\x{ff}\": ")))
      << missing.error;
}

TEST(vell_processes, only_regular_alarm_files_are_read_and_a_fifo_never_blocks) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  const std::string alarms = os::join_path(torv, "alarms");
  ASSERT_EQ(run_vell_process({"new-alarm", "tea", "+1h"}, torv, "brew").code, 0u);
  // Nothing ever writes into the FIFO; the link leads to a good alarm file, which is not read
  // through it.
  ASSERT_TRUE(
      shell("mkfifo \"$1/fifo.alarm\" && ln -s \"$1/tea.alarm\" \"$1/link.alarm\"", {alarms}));
  const auto listed = run_vell_process({"list-alarms"}, torv);
  // The good alarm is still listed, but two entries were skipped, hence status 1.
  EXPECT_EQ(listed.code, 1u);
  EXPECT_NE(listed.output.find("  tea  brew\n"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("link"), std::string::npos) << listed.output;
  // The warnings come in the order of the names, fifo before link.
  EXPECT_EQ(listed.error,
            "vell: skipped unreadable alarm file \"fifo.alarm\"\n"
            "vell: skipped unreadable alarm file \"link.alarm\"\n");
}

TEST(vell_processes, a_store_behind_a_dangling_link_or_a_link_loop_is_an_error) {
  scratch_folder home;
  const std::string dangling = os::join_path(home.path(), "dangling");
  const std::string loop = os::join_path(home.path(), "loop");
  // The first link points to a name that is not there, the second to itself, so following it never
  // arrives anywhere.
  ASSERT_TRUE(
      shell("ln -s \"$1/nowhere\" \"$2\" && ln -s \"$3\" \"$3\"", {home.path(), dangling, loop}));
  // A link to nothing must not pass for a store that was not made yet, which would list as empty
  // with status 0. The wording and the numbers 2 and 40 are those of Linux.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dangling, "\"" + dangling + "\": a link to nothing that exists (os error 2)\n"},
      {loop, "Too many levels of symbolic links (os error 40)\n"},
  };
  for (const auto& [torv, reason] : cases) {
    const auto listed = run_vell_process({"list-alarms"}, torv);
    EXPECT_EQ(listed.code, 1u) << torv;
    EXPECT_EQ(listed.output, "");
    EXPECT_EQ(listed.error, "vell: cannot read the alarm store \"" + os::join_path(torv, "alarms") +
                                "\": " + reason);
  }
}

TEST(vell_processes, an_endless_message_file_is_refused) {
  scratch_folder home;
  // /dev/zero gives zero bytes without end. They are valid UTF-8, so the length is the only thing
  // wrong with this body.
  auto child = start_vell({"new-alarm", "z", "+1h", "--message-file", "/dev/zero"},
                          os::join_path(home.path(), "torv"));
  ASSERT_TRUE(child);
  child->process().standard_input().close();
  const finished_run run = finish(*child);
  EXPECT_EQ(run.code, 2u);
  EXPECT_EQ(run.error, "NEW-ALARM-INVALID: body is longer than 65536 bytes, the most accepted\n");
}

TEST(vell_processes, output_to_a_full_device_fails_with_exit_1) {
  scratch_folder home;
  const std::string torv = os::join_path(home.path(), "torv");
  // The body is on the command line, so this child reads no input and can be waited for without
  // closing it. The alarm gives list-alarms something to write.
  auto stored = start_vell({"new-alarm", "a", "+1h", "--", "tea"}, torv);
  ASSERT_TRUE(stored);
  ASSERT_EQ(finish(*stored).code, 0u);
  for (const std::string command : {"--help", "--version", "list-alarms"}) {
    // The program's path is handed over as $0, and exec puts vell in the shell's place, so the
    // exit code is vell's own. Each write to /dev/full fails for lack of space.
    const auto run =
        intake_testing::run_to_end({"/bin/sh",
                                    {"-c", "exec \"$0\" " + command + " >/dev/full", built_vell()},
                                    {{"TORV_HOME", torv}}});
    EXPECT_EQ(run.exit_code(), 1u) << command;
    EXPECT_TRUE(run.err.starts_with("vell: cannot write to standard output: ")) << run.err;
  }
}
#endif

}  // namespace
}  // namespace vell
