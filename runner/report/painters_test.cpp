/*
 * Tests the choice of painter and the bytes or attributes that painters emit. Painters that write
 * text run a set, a write and a reset against a sink that appends to a string, and the whole text
 * is compared. The console painter gets a fake pair of functions that record attribute values, and
 * the environment comes from a map instead of the process. The last test compares with the
 * installed tput program, so it depends on the machine's terminal descriptions.
 */
#include "runner/report/painters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/report/report_test_support.h"

namespace docket {
namespace {

constexpr colour all_colours[] = {colour::red, colour::green, colour::yellow, colour::cyan};

/// What a painter writes for one coloured piece "x".
std::string painted(colour_painter& painter, colour c) {
  std::string text;
  string_sink sink(text);
  EXPECT_TRUE(painter.set(sink, c));
  EXPECT_TRUE(sink.write("x"));
  EXPECT_TRUE(painter.reset(sink));
  return text;
}

TEST(colour_decision, follows_the_mode) {
  const struct {
    colour_mode mode;
    bool no_capture;
    bool terminal;
    bool wanted;
  } rows[] = {
      {colour_mode::always, true, false, true},
      {colour_mode::never, false, true, false},
      {colour_mode::auto_detect, false, true, true},
      {colour_mode::auto_detect, true, true, false},
      {colour_mode::auto_detect, false, false, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(colour_wanted(row.mode, row.no_capture, row.terminal), row.wanted)
        << static_cast<int>(row.mode) << row.no_capture << row.terminal;
  // With colour refused there is no painter at all; null stands for plain output.
  EXPECT_EQ(make_colour_painter(colour_mode::never, false, {}), nullptr);
}

TEST(sequence_painter, writes_colour_then_reset_and_drops_what_it_cannot_show) {
  colour_sequences sequences = ansi_sequences();
  sequences.colours[3].reset();  // cyan unavailable
  auto painter = make_sequence_painter(sequences);
  EXPECT_EQ(painted(*painter, colour::red), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(painted(*painter, colour::green), "\x1b[32mx\x1b[0m");
  EXPECT_EQ(painted(*painter, colour::yellow), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(painted(*painter, colour::cyan), "x");
}

TEST(description_sequences, need_both_colour_capabilities_and_enough_colours) {
  terminal_description description;
  description.max_colours = 8;
  // %p1 pushes the first parameter and %d prints it, so the result shows which index was passed:
  // red gives "<1>".
  description.set_foreground = "<%p1%d>";
  description.exit_attributes = "</>";
  EXPECT_FALSE(description_sequences(description)) << "no setab";
  // The square brackets would show up below if this text were evaluated in place of the foreground
  // one; only its presence matters.
  description.set_background = "[%p1%d]";
  const auto eight = description_sequences(description);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->colours[0], "<1>");
  EXPECT_EQ(eight->colours[3], "<6>");
  EXPECT_EQ(eight->reset, "</>");

  description.max_colours = 3;  // indexes 0 to 2: red and green only
  const auto three = description_sequences(description);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->colours[1], "<2>");
  EXPECT_FALSE(three->colours[2]);
  EXPECT_FALSE(three->colours[3]);
  // An undeclared colour count is no failure: the result exists but has no colour in it.
  description.max_colours.reset();
  const auto none = description_sequences(description);
  ASSERT_TRUE(none);
  for (const auto& sequence : none->colours) EXPECT_FALSE(sequence);
}

TEST(console_painter, sets_foreground_bits_over_the_original_background) {
  // Static, because the lambdas below must convert to plain function pointers and so cannot
  // capture; cleared first since statics outlast one run of the test.
  static std::vector<std::uint16_t> written;
  static std::optional<std::uint16_t> current;
  written.clear();
  const console_attribute_access fake = {[] { return current; },
                                         [](std::uint16_t attributes) {
                                           written.push_back(attributes);
                                           return true;
                                         }};

  // Must be set before the painter is made, which reads the attributes only then.
  current = 0x1F;  // bright white on blue
  auto painter = make_console_painter(fake);
  std::string text;
  string_sink sink(text);
  for (const colour c : all_colours) {
    ASSERT_TRUE(painter->set(sink, c));
    ASSERT_TRUE(painter->reset(sink));
  }
  // 0x1F keeps background 0x10, to which red adds 4, green 2, yellow 6 and cyan 3; each reset
  // brings back the full 0x1F.
  EXPECT_EQ(written, (std::vector<std::uint16_t>{0x14, 0x1F, 0x12, 0x1F, 0x16, 0x1F, 0x13, 0x1F}));
  EXPECT_EQ(text, "") << "the console is coloured by attributes, not by text";

  written.clear();
  current.reset();  // unreadable: light grey on black is assumed
  auto unreadable = make_console_painter(fake);
  ASSERT_TRUE(unreadable->set(sink, colour::cyan));
  ASSERT_TRUE(unreadable->reset(sink));
  // 0x07 has no background bits, so cyan leaves just 0x03.
  EXPECT_EQ(written, (std::vector<std::uint16_t>{0x03, 0x07}));
}

TEST(terminal_painter, falls_back_by_platform_without_a_description) {
  const auto nothing_found = report_testing::lookup_of({{"TERM", "nosuchterm-for-tests"},
                                                        {"TERMINFO", "/nonexistent"},
                                                        {"TERMINFO_DIRS", "/nonexistent"}});
  auto elsewhere = make_terminal_painter(nothing_found, false);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(painted(*elsewhere, colour::cyan), "\x1b[36mx\x1b[0m");

  // This painter uses the process's real console, and the check holds without one because failed
  // attribute calls are ignored.
  auto console = make_terminal_painter(nothing_found, true);
  ASSERT_TRUE(console);
  EXPECT_EQ(painted(*console, colour::cyan), "x") << "console attributes write no text";

  // A Unix-like shell's own window on Windows understands the ANSI sequences.
  auto shell_window =
      make_terminal_painter(report_testing::lookup_of({{"MSYSCON", "nosuchterm-for-tests.exe"},
                                                       {"TERMINFO", "/nonexistent"}}),
                            true);
  ASSERT_TRUE(shell_window);
  EXPECT_EQ(painted(*shell_window, colour::red), "\x1b[31mx\x1b[0m");
}

// The bytes for the colours of a description equal what this machine's tput prints for the
// same terminal, and a description without colours drops them.
TEST(terminal_painter, matches_tput_for_installed_descriptions) {
#ifdef _WIN32
  GTEST_SKIP() << "tput cannot be started from a Windows program under wine";
#else
  for (const char* terminal : {"xterm-256color", "xterm"}) {
    const auto lookup = report_testing::lookup_of({{"TERM", terminal}});
    auto painter = make_terminal_painter(lookup, false);
    ASSERT_TRUE(painter) << terminal;
    // tput picks its description by TERM, so the child gets the same name as the lookup.
    const auto tput = [&](std::vector<std::string> arguments) {
      return report_testing::run_program({"tput", std::move(arguments), {{"TERM", terminal}}});
    };
    const std::string sgr0 = tput({"sgr0"}).output;
    // run_program returns empty output when tput cannot start, so this stops the test before the
    // comparisons below.
    ASSERT_FALSE(sgr0.empty());
    for (const colour c : all_colours) {
      const int index = static_cast<int>(c);
      const report_testing::program_result setaf = tput({"setaf", std::to_string(index)});
      ASSERT_EQ(setaf.status, 0);
      EXPECT_EQ(painted(*painter, c), setaf.output + "x" + sgr0) << terminal << " " << index;
    }
  }
  // Both descriptions must be installed: if one were not found, make_terminal_painter would fall
  // back to the ANSI painter instead of null.
  for (const char* terminal : {"dumb", "vt100"})
    EXPECT_EQ(make_terminal_painter(report_testing::lookup_of({{"TERM", terminal}}), false),
              nullptr)
        << terminal;
#endif
}

}  // namespace
}  // namespace docket
