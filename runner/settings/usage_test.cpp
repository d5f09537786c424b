/*
 * Checks the help text against stored files and against the option table. The file comparisons fix
 * the exact wording, while the other tests split the text into lines and check its structure: the
 * header, the order and width of the rows, and the alignment of the attribute section. A change to
 * the wording, the wrapping or the table can therefore fail several tests, and the stored files
 * have to change with it.
 */
#include "runner/settings/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/settings/option_table.h"

namespace docket {
namespace {

// Binary mode prevents newline translation, so the comparison sees the file's own bytes. A file
// that does not open fails the expectation but still returns, with empty contents.
std::string file_contents(const char* path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Newlines are dropped and blank lines become empty strings; a final newline adds no extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(usage, help_text_matches_the_expected_file) {
  EXPECT_EQ(usage_text("suite.exe"), file_contents(INTAKE_HELP_EXPECTED));
}

TEST(usage, usage_line_shows_the_invocation_name_as_received) {
  const std::string with_name = usage_text("suite.exe");
  const std::string header = "Usage: suite.exe [OPTIONS] [FILTERS...]\n";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(with_name.rfind(header, 0), 0u);
  // The text after the header serves as the expected remainder below, which shows that the
  // invocation name changes nothing but the first line.
  const std::string rest = with_name.substr(header.size());

  EXPECT_EQ(usage_text("./build/bin/new suite"),
            "Usage: ./build/bin/new suite [OPTIONS] [FILTERS...]\n" + rest);
  EXPECT_EQ(usage_text(std::nullopt), "Usage: ... [OPTIONS] [FILTERS...]\n" + rest);
}

// The known excerpt leaves out the rows of force-run-in-process, exclude-should-panic,
// Z, report-time and ensure-time; without them the help must begin with it verbatim.
TEST(usage, help_holds_the_known_excerpt_and_explanation) {
  const std::string help = usage_text("suite.exe");
  const std::vector<std::string> left_out = {"--force-run-in-process", "--exclude-should-panic",
                                             "-Z ", "--report-time", "--ensure-time"};
  std::string without_left_out;
  // Carries the decision made at a row's first line over to its wrapped lines, which start with 24
  // spaces and do not repeat the option name.
  bool skipping = false;
  for (const std::string& line : lines_of(help)) {
    // A row starts with a short name after 4 spaces or, without one, a long name after 8.
    const bool starts_row = line.rfind("    -", 0) == 0 || line.rfind("        --", 0) == 0;
    if (starts_row) {
      skipping = false;
      for (const std::string& name : left_out) {
        if (line.find(name) != std::string::npos) skipping = true;
      }
    } else if (line.rfind(std::string(24, ' '), 0) != 0) {
      // A line that is neither a row nor a wrapped description ends the skipping, so the blank
      // lines and the explanation are kept.
      skipping = false;
    }
    if (!skipping) without_left_out += line + "\n";
  }
  const std::string excerpt = file_contents(INTAKE_HELP_EXCERPT);
  // An empty excerpt would make the prefix comparison below pass whatever the help says.
  ASSERT_FALSE(excerpt.empty());
  EXPECT_EQ(without_left_out.substr(0, excerpt.size()), excerpt);

  const std::string explanation = file_contents(INTAKE_HELP_EXPLANATION);
  ASSERT_FALSE(explanation.empty());
  // The three newlines are the end of the last row and the two blank lines after it.
  EXPECT_NE(help.find("\n\n\n" + explanation + "\nTest Attributes:\n\n"), std::string::npos);
}

TEST(usage, the_marking_section_keeps_its_fixed_lines_under_each_marking) {
  const std::string help = usage_text("suite.exe");
  const std::size_t section = help.find("\nTest Attributes:\n\n");
  ASSERT_NE(section, std::string::npos);
  const std::vector<std::string> lines =
      lines_of(help.substr(section + std::string_view("\nTest Attributes:\n\n").size()));
  // Each entry: its marking between backquotes, a dash, then its lines one under the other.
  std::vector<std::string> markings;
  std::vector<std::string> descriptions;
  // Zero means that no marking has been seen yet; each marking line sets it to the column where
  // its description begins.
  std::size_t column = 0;
  for (const std::string& line : lines) {
    if (line.rfind("    `", 0) == 0) {
      // The opening backquote is at position 4, so the search for the closing one starts just
      // after it.
      const std::size_t closing = line.find('`', 5);
      ASSERT_NE(closing, std::string::npos) << line;
      markings.push_back(line.substr(5, closing - 5));
      const std::size_t dash = line.find_first_not_of(' ', closing + 1);
      ASSERT_NE(dash, closing + 1) << "no space before the dash: " << line;
      ASSERT_EQ(line.compare(dash, 2, "- "), 0) << line;
      // Skips the dash and its space. For `CASE` the dash is at position 29, so the lines under it
      // must start at 31.
      column = dash + 2;
    } else {
      ASSERT_NE(column, 0u) << "a line before the first marking: " << line;
      ASSERT_EQ(line.find_first_not_of(' '), column) << "not under its description: " << line;
    }
    descriptions.push_back(line.substr(column));
  }
  EXPECT_EQ(markings, (std::vector<std::string>{"CASE", "docket::measure", "docket::expected_abort",
                                                "docket::ignored"}));
  // The entries have 2, 2, 4 and 4 lines. The count must hold before the fixed positions below are
  // used as indexes.
  ASSERT_EQ(descriptions.size(), 12u) << help.substr(section);
  const std::vector<std::pair<std::size_t, std::string>> fixed = {
      {0, "Indicates a function is a test to be run. This function"},
      {1, "takes no arguments."},
      {2, "Indicates a function is a benchmark to be run. This"},
      {8, "When applied to a function which is already attributed as a"},
      {9, "test, then the test runner will ignore these tests during"},
      {10, "normal test runs. Running with --ignored or --include-ignored will run"},
      {11, "these tests."},
  };
  for (const auto& [index, text] : fixed) EXPECT_EQ(descriptions[index], text) << index;
  EXPECT_TRUE(help.ends_with("these tests.\n"));
}

TEST(usage, rows_follow_the_table_and_stay_in_their_columns) {
  const std::string help = usage_text("suite.exe");
  std::size_t previous = 0;
  for (const option_entry& entry : option_table()) {
    // The space at the end keeps a name from matching a longer one: `--shuffle ` is not found in
    // `--shuffle-seed `.
    const std::string name =
        entry.long_name.empty() ? std::string("-Z ") : "--" + std::string(entry.long_name) + " ";
    const std::size_t at = help.find(name);
    if (!entry.listed) {
      // The search covers the whole help, so the explanation may not mention an unlisted option in
      // this form either.
      EXPECT_EQ(at, std::string::npos) << name;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << name;
    // Offsets that keep growing show that the rows follow the table's order.
    EXPECT_GT(at, previous) << name;
    previous = at;
  }
  // Option rows end by column 78.
  bool in_options = false;
  for (const std::string& line : lines_of(help)) {
    if (line == "Options:") {
      in_options = true;
      continue;
    }
    if (!in_options) continue;
    // The first blank line ends the option rows, so the width limit is not applied to the
    // explanation.
    if (line.empty()) break;
    EXPECT_LE(line.size(), 78u) << line;
    if (line.back() != ' ') continue;
    // Only a flag whose name reaches the description column keeps the space after it.
    const std::string prefix = "        --";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "trailing space: " << line;
    // Takes off the prefix and the single space at the end, leaving the bare name for the lookup.
    const std::string name = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const std::optional<option_id> id = find_long_option(name);
    ASSERT_TRUE(id.has_value()) << "trailing space: " << line;
    EXPECT_EQ(option_of(*id).kind, option_kind::flag) << line;
    // The size includes that space: a prefix of 10, a name of 13 and the space make 24, the
    // shortest row that pushes its description down.
    EXPECT_GE(line.size(), 24u) << line;
  }
}

}  // namespace
}  // namespace docket
