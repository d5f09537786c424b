/*
 * Tests the parser, the directory search and the capability language, mostly on descriptions built
 * in memory. description_fixture compiles a file image from chosen numbers and strings, which goes
 * straight to the parser or, through scratch_directory, onto disk for the search tests. The
 * crafted rows pass through setaf_of_crafted_description, so each program is parsed out of a file
 * before it is evaluated. The last test goes one layer up and checks that a colour painter uses
 * the description it finds.
 */
#include "runner/report/terminfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "os/environment.h"
#include "runner/report/colour.h"
#include "runner/report/report_test_support.h"
#include "testing/scratch_folder.h"

namespace docket {
namespace {

/// Compiles a description the way the capability database stores it.
struct description_fixture {
  std::string names = "fixture|a terminal for tests";
  std::size_t bool_count = 3;  // with the names' terminator: odd, so the numbers need a pad
  // Keyed by position in the number section; positions left out below the highest one are written
  // as -1, meaning absent.
  std::map<std::size_t, long> numbers;
  std::map<std::size_t, std::string> strings;
  std::map<std::size_t, long> string_offsets;  ///< raw offsets, e.g. -2 for cancelled
  bool wide_numbers = false;

  // Writes the sections in the order the parser expects: header, names, flags, padding, numbers,
  // string offsets, string table. The counts and offsets are worked out first because the header
  // comes before everything they describe.
  std::string compile() const {
    std::string bytes;
    // Writes the low byte first; masking a negative value gives its two's complement bytes, so -2
    // becomes FE FF.
    auto put16 = [&](long value) {
      bytes += static_cast<char>(value & 0xFF);
      bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    auto put32 = [&](long value) {
      for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    };
    // A section has to reach its highest used position: with only colors (13) set, 14 numbers are
    // written.
    const std::size_t number_count = numbers.empty() ? 0 : numbers.rbegin()->first + 1;
    std::size_t string_count = strings.empty() ? 0 : strings.rbegin()->first + 1;
    if (!string_offsets.empty())
      string_count = std::max(string_count, string_offsets.rbegin()->first + 1);
    std::string table;
    // Every string starts out absent, and those given in strings then get the place where their
    // text begins in the table.
    std::vector<long> offsets(string_count, -1);
    for (const auto& [index, value] : strings) {
      offsets[index] = static_cast<long>(table.size());
      table += value;
      table += '\0';
    }
    // Applied last, so a raw offset replaces one computed from strings at the same position.
    for (const auto& [index, value] : string_offsets) offsets[index] = value;

    put16(wide_numbers ? 01036 : 0432);
    // The size of the names includes the zero byte that ends them.
    put16(static_cast<long>(names.size() + 1));
    put16(static_cast<long>(bool_count));
    put16(static_cast<long>(number_count));
    put16(static_cast<long>(string_count));
    put16(static_cast<long>(table.size()));
    bytes += names;
    bytes += '\0';
    bytes.append(bool_count, '\1');
    // The flags may end on an odd byte, and the parser rounds the start of the numbers up to an
    // even one, so the image has to do the same.
    if (bytes.size() % 2 != 0) bytes += '\0';
    for (std::size_t i = 0; i < number_count; ++i) {
      const auto found = numbers.find(i);
      const long value = found == numbers.end() ? -1 : found->second;
      if (wide_numbers)
        put32(value);
      else
        put16(value);
    }
    for (const long offset : offsets) put16(offset);
    bytes += table;
    return bytes;
  }
};

// Repeats the positions used in terminfo.cpp, whose constants sit in an unnamed namespace and
// cannot be reached from here.
constexpr std::size_t colors = 13, sgr0 = 39, setaf = 359, setab = 360;

TEST(terminal_description, reads_both_number_widths) {
  for (const bool wide : {false, true}) {
    description_fixture fixture;
    fixture.wide_numbers = wide;
    // 0x1000000 needs 25 bits, so it comes back intact only if the number is read at its full
    // 32-bit width.
    fixture.numbers = {{0, 80}, {colors, wide ? 0x1000000 : 256}};
    fixture.strings = {{sgr0, "\x1b[m"}, {setaf, "\x1b[3%p1%dm"}, {setab, "\x1b[4%p1%dm"}};
    const auto description = parse_terminal_description(fixture.compile());
    ASSERT_TRUE(description) << wide;
    EXPECT_EQ(description->max_colours, wide ? 0x1000000 : 256);
    EXPECT_EQ(description->exit_attributes, "\x1b[m");
    EXPECT_EQ(description->set_foreground, "\x1b[3%p1%dm");
    EXPECT_EQ(description->set_background, "\x1b[4%p1%dm");
  }
}

TEST(terminal_description, absent_and_cancelled_capabilities_are_missing) {
  description_fixture fixture;
  fixture.bool_count = 2;  // no pad needed
  // Capabilities go missing here in three ways: colors holds a negative number, setaf has a
  // negative offset, and setab (360) lies just past a string section that ends with setaf (359).
  fixture.numbers = {{colors, -2}};
  fixture.strings = {{sgr0, "\x1b[0m"}};
  fixture.string_offsets = {{setaf, -2}};
  const auto description = parse_terminal_description(fixture.compile());
  ASSERT_TRUE(description);
  EXPECT_FALSE(description->max_colours);
  EXPECT_EQ(description->exit_attributes, "\x1b[0m");
  EXPECT_FALSE(description->set_foreground);
  EXPECT_FALSE(description->set_background);
}

TEST(terminal_description, rejects_what_is_not_a_description) {
  description_fixture fixture;
  fixture.strings = {{setaf, "\x1b[3%p1%dm"}};
  const std::string good = fixture.compile();
  std::string bad_magic = good;
  bad_magic[0] = 'x';
  std::string wild_offset = good;
  // The table is the nine bytes of setaf and their terminator, so the twelfth byte from the end is
  // the low byte of the last offset, that of setaf. It becomes 0x7F, and 127 is well past a table
  // of 10 bytes.
  wild_offset[wild_offset.size() - 12] = '\x7f';  // inside the offsets: points past the table
  EXPECT_FALSE(parse_terminal_description(bad_magic));
  // Every cut-off copy is refused; none is read past its end (the sanitizer build checks).
  for (std::size_t length = 0; length < good.size(); ++length)
    EXPECT_FALSE(parse_terminal_description(good.substr(0, length))) << length;
  const auto wild = parse_terminal_description(wild_offset);  // sound file, one wild entry
  ASSERT_TRUE(wild);
  EXPECT_FALSE(wild->set_foreground);
}

TEST(capability_language, evaluates_real_and_synthetic_strings) {
  // Three ranges of colour use three spellings. For 9 the first test (below 8) fails and the
  // second (below 16) holds, so it prints "9" and then 9 - 8, giving "91"; 100 falls through to
  // "38;5;100".
  const std::string xterm_256 = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  // Each row runs on its own, with its capability shown if it fails. Among the less obvious ones,
  // "%Pa" and "%PZ" store 4 and 5, which are read back in reverse as "54", and the last row has a
  // '%' constant inside a skipped branch that must not be taken for an operation.
  const struct {
    std::string capability;
    std::vector<long> parameters;
    std::string expected;
  } rows[] = {
      {xterm_256, {1}, "\x1b[31m"},
      {xterm_256, {9}, "\x1b[91m"},
      {xterm_256, {100}, "\x1b[38;5;100m"},
      {"\x1b[3%p1%dm", {6}, "\x1b[36m"},
      {"\x1b[%i%p1%d;%p2%dH", {2, 3}, "\x1b[3;4H"},
      {"%p1%c%'A'%c", {66}, "BA"},
      {"%{7}%{2}%+%d %{7}%{2}%-%d %{7}%{2}%*%d %{7}%{2}%/%d %{7}%{2}%m%d", {}, "9 5 14 3 1"},
      {"%{6}%{3}%&%d %{6}%{3}%|%d %{6}%{3}%^%d %{5}%~%d %{0}%!%d %{3}%!%d", {}, "2 7 5 -6 1 0"},
      {"%{1}%{0}%A%d %{1}%{0}%O%d %{2}%{2}%=%d %{3}%{2}%>%d %{3}%{2}%<%d", {}, "0 1 1 1 0"},
      {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},
      {"%p1%Pa%p2%PZ%gZ%d%ga%d", {4, 5}, "54"},
      {"%p1%02d|%p1%3x|%p1%:-4d|%p1%X|%p1%o|%p1%:+d|%p1%.3d", {11}, "11|  b|11  |B|13|+11|011"},
      {"%p1%s/%p1%l%d/100%%", {1234}, "1234/4/100%"},
      {"[%s][%l%d]", {}, "[][0]"},  // an empty stack gives no text
      {"%?%p1%t yes%e no%;", {1}, " yes"},
      {"%?%p1%t yes%e no%;", {0}, " no"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;!", {1, 0}, "B!"},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;!", {0, 1}, "C!"},
      {"%?%p1%t%'%'%e%'e'%;", {0}, ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(evaluate_capability(row.capability, row.parameters), row.expected) << row.capability;
}

/// Compiles a description whose setaf is `capability` and evaluates that, as colouring does.
std::string setaf_of_crafted_description(const std::string& capability, long parameter) {
  description_fixture fixture;
  // The extended format leaves room for capabilities of about 5000 bytes, which would push a
  // legacy file past its 4096-byte limit.
  fixture.wide_numbers = true;
  fixture.numbers = {{colors, 256}};
  fixture.strings = {{setaf, capability}, {setab, "x"}};
  const auto description = parse_terminal_description(fixture.compile());
  // A distinct text keeps a refused description apart from an evaluation that gives the empty
  // string, which some tests expect.
  if (!description || !description->set_foreground) return "(not read)";
  const long parameters[] = {parameter};
  return evaluate_capability(*description->set_foreground, parameters);
}

// The limits come from the type because long is 32 bits wide on some platforms and 64 on others;
// the expected texts follow from them.
constexpr long smallest = std::numeric_limits<long>::min();
constexpr long largest = std::numeric_limits<long>::max();
const std::string smallest_text = std::to_string(smallest);
const std::string largest_text = std::to_string(largest);

/// One row of crafted capabilities: what they hold, the parameter and the expected output.
struct crafted_row {
  std::string capability;
  long parameter;
  std::string expected;
};

void expect_rows(const std::vector<crafted_row>& rows) {
  for (const crafted_row& row : rows)
    EXPECT_EQ(setaf_of_crafted_description(row.capability, row.parameter), row.expected)
        << row.capability;
}

// The smallest number divided by -1 traps on most machines; the language wraps instead.
TEST(capability_language, division_of_the_smallest_number_by_minus_one_wraps) {
  // Dividing by -1 is done as 0 - left, so the smallest number wraps back to itself, while 7
  // simply becomes -7. The remainder is 0 in both cases.
  expect_rows({
      {"%p1%{-1}%/%d", smallest, smallest_text},
      {"%p1%{-1}%m%d", smallest, "0"},
      {"%p1%{-1}%/%d", 7, "-7"},
      {"%p1%{-1}%m%d", 7, "0"},
      {"%p1%{0}%/%d|%p1%{0}%m%d", smallest, "0|0"},
  });
}

TEST(capability_language, overflowing_arithmetic_wraps) {
  // The results follow from dropping the bits that do not fit: twice the largest number is two
  // short of a full turn, hence -2, and the square of the smallest leaves only zero bits.
  expect_rows({
      {"%p1%{1}%+%d", largest, smallest_text},
      {"%p1%{1}%-%d", smallest, largest_text},
      {"%p1%{2}%*%d", largest, "-2"},
      {"%p1%p1%*%d", smallest, "0"},
      {"%{0}%p1%-%d", smallest, smallest_text},
      {"%i%p1%d", largest, smallest_text},
  });
}

TEST(capability_language, overflowing_constants_wrap) {
  // Adding as unsigned avoids overflow in the test itself. The result is the magnitude of the
  // smallest number, so it wraps to that number with or without the minus sign.
  const std::string past_largest = std::to_string(static_cast<unsigned long>(largest) + 1);
  expect_rows({
      {"%{" + past_largest + "}%d", 0, smallest_text},
      {"%{-" + past_largest + "}%d", 0, smallest_text},
      {"%{" + largest_text + "}%d", 0, largest_text},
      {"%{99999999999999999999999999999999999999}%{0}%*%d", 0, "0"},
  });
}

// A width or precision of billions of columns once asked for gigabytes of memory.
TEST(capability_language, widths_and_precisions_are_capped) {
  // The cap is 256 columns in total, so a one-digit number is padded with 255 spaces, which is
  // capped without its first character. The rows for 256 and 255 show that widths up to the cap
  // are kept exactly.
  const std::string capped(256, ' ');
  expect_rows({
      {"%p1%4000000000d", 5, capped.substr(1) + "5"},
      {"%p1%.4000000000d", 5, std::string(255, '0') + "5"},
      {"%p1%:-99999999999999999999999999s|", 5, "5" + capped.substr(1) + "|"},
      {"%p1%.99999999999999999999999999s|", 5, "5|"},
      {"%p1%300d", 5, capped.substr(1) + "5"},
      {"%p1%256d", 5, capped.substr(1) + "5"},
      {"%p1%255d", 5, capped.substr(2) + "5"},
  });
}

TEST(capability_language, an_output_past_the_bound_gives_no_sequence) {
  std::string long_capability;
  // Each field is 256 bytes wide, so 16 of them make exactly 4096 and the seventeenth goes past
  // the bound.
  for (int i = 0; i < 20; ++i) long_capability += "%p1%256d";
  EXPECT_EQ(setaf_of_crafted_description(long_capability, 1), "");
  EXPECT_EQ(setaf_of_crafted_description(std::string(5000, 'x'), 1), "");
  // The bound itself is still allowed: 4096 bytes come back whole.
  EXPECT_EQ(setaf_of_crafted_description(std::string(4096, 'x'), 1), std::string(4096, 'x'));
}

TEST(terminal_description, files_larger_than_the_format_allows_are_refused) {
  for (const bool wide : {false, true}) {
    description_fixture fixture;
    fixture.wide_numbers = wide;
    fixture.strings = {{setaf, "\x1b[3%p1%dm"}};
    std::string bytes = fixture.compile();
    const std::size_t limit = wide ? 32768 : 4096;
    // Growing the image with zeros to exactly the limit must still parse; the single byte added
    // afterwards is what makes it too large.
    bytes.resize(limit, '\0');  // an extended section may follow the string table
    EXPECT_TRUE(parse_terminal_description(bytes)) << wide;
    bytes += '\0';
    EXPECT_FALSE(parse_terminal_description(bytes)) << wide;
  }
}

/// A directory tree of its own for one test, removed at the end of it.
struct scratch_directory : intake_testing::scratch_folder {
  scratch_directory() : intake_testing::scratch_folder("terminfo_test_") {}
  // Creates the folders on the way to the file. Binary mode keeps line-end translation from
  // changing the bytes, and the temporary stream closes at the end of the statement, so the file
  // is complete when add returns.
  void add(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path file = std::filesystem::path(path()) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

TEST(terminfo_directories, follow_the_variables_then_the_defaults) {
  const std::string list_separator = std::filesystem::path::preferred_separator == '\\' ? ";" : ":";
  const std::vector<std::string> defaults = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo"};
  // With no variables set, only the defaults remain, and they appear once.
  EXPECT_EQ(terminfo_directories(report_testing::lookup_of({})), defaults);

  std::vector<std::string> expected = {
      "own", (std::filesystem::path("home") / ".terminfo").string(), "first"};
  expected.insert(expected.end(), defaults.begin(), defaults.end());  // the empty entry
  expected.push_back("last");
  expected.insert(expected.end(), defaults.begin(), defaults.end());
  // The doubled separator makes an empty entry between "first" and "last", so the defaults are
  // expected there and again at the end.
  EXPECT_EQ(terminfo_directories(report_testing::lookup_of(
                {{"TERMINFO", "own"},
                 {"HOME", "home"},
                 {"TERMINFO_DIRS", "first" + list_separator + list_separator + "last"}})),
            expected);
}

TEST(find_terminal_description, searches_letter_and_hex_layouts_in_order) {
  description_fixture first;
  first.numbers = {{colors, 8}};
  description_fixture second;
  second.numbers = {{colors, 16}};
  scratch_directory own, listed;
  // 'z' is 0x7A, hence the folder "7a". Finding 8 colours rather than 16 shows that the order of
  // directories counts for more than the order of layouts.
  own.add("7a/zterm", first.compile());     // hex layout
  listed.add("z/zterm", second.compile());  // letter layout, later in the search
  listed.add("y/yterm", second.compile());

  const auto lookup =
      report_testing::lookup_of({{"TERMINFO", own.path()}, {"TERMINFO_DIRS", listed.path()}});
  const auto z = find_terminal_description("zterm", lookup);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->max_colours, 8);
  // The first directory holds no yterm, so the search has to move on to the listed one.
  const auto y = find_terminal_description("yterm", lookup);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->max_colours, 16);
  // The system's own default directories are searched as well, so the name has to be one that no
  // real terminal is likely to have.
  EXPECT_FALSE(find_terminal_description("nosuchterm-for-tests", lookup));
  EXPECT_FALSE(find_terminal_description("", lookup));
  EXPECT_FALSE(find_terminal_description("y/../y/yterm", lookup));
}

TEST(find_terminal_description, refuses_a_huge_file_without_reading_it_whole) {
  description_fixture fixture;
  fixture.wide_numbers = true;
  fixture.numbers = {{colors, 8}};
  scratch_directory own;
  own.add("h/hugeterm", fixture.compile());
  own.add("s/smallterm", fixture.compile());
  // Sparse where the file system allows it: reading it whole would take gigabytes.
  std::filesystem::resize_file(std::filesystem::path(own.path()) / "h" / "hugeterm",
                               std::uintmax_t{1} << 32);
  const auto lookup =
      report_testing::lookup_of({{"TERMINFO", own.path()}, {"TERMINFO_DIRS", own.path()}});
  EXPECT_FALSE(find_terminal_description("hugeterm", lookup));
  // The same image at its normal size is accepted, so the refusal above comes from the size and
  // not from the contents.
  EXPECT_TRUE(find_terminal_description("smallterm", lookup));
}

#ifndef _WIN32
TEST(make_colour_painter, a_description_folder_named_in_bytes_that_are_not_utf8_is_searched) {
  description_fixture fixture;
  fixture.numbers = {{colors, 8}};
  // Visible markers in place of escape codes make it plain which description the output came from.
  fixture.strings = {{sgr0, "</>"}, {setaf, "<%p1%d>"}, {setab, "[%p1%d]"}};
  scratch_directory base;
  // The byte E9 followed by a slash is not valid UTF-8, so the folder is found only if its name is
  // passed on byte for byte.
  base.add("caf\xE9/q/qterm-for-tests", fixture.compile());
  const auto painter =
      make_colour_painter(colour_mode::always, false,
                          {{"TERM", "qterm-for-tests"}, {"TERMINFO", base.path() + "/caf\xE9"}});
  std::string text;
  string_sink sink(text);
  // painter is tested before it is used, so a missing one fails the assertion instead of being
  // dereferenced.
  const bool painted = painter && painter->set(sink, colour::red);
  ASSERT_TRUE(painted);
  EXPECT_EQ(text, "<1>");  // the description's own sequence, not the ANSI default
}
#endif

}  // namespace
}  // namespace docket
