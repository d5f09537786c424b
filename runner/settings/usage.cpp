// The help text: the usage line, one row per listed option, and the explanatory text.

#include "runner/settings/usage.h"

#include <vector>

#include "runner/settings/option_table.h"

namespace docket {
namespace {

// A row's description starts in column 24 (an option form that reaches it gets the line to
// itself) and wraps at 54 characters, so that every row ends by column 78, within an
// 80-column terminal.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;

// This text is appended as it stands and never passes through the wrapping below, so its line
// breaks and indentation are kept by hand. Under the attributes, continuation lines must start in
// the same column as the text after the dash.
constexpr std::string_view explanation =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `CASE`                   - Indicates a function is a test to be run. This function\n"
    "                               takes no arguments.\n"
    "    `docket::measure`        - Indicates a function is a benchmark to be run. This\n"
    "                               function takes no arguments: each call is one iteration.\n"
    "    `docket::expected_abort` - This function (also marked with `CASE`) passes only if\n"
    "                               its code aborts, by a failed assertion or an explicit\n"
    "                               abort. A message may be given that the failure text\n"
    "                               must contain: `docket::expected_abort{\"foo\"}`.\n"
    "    `docket::ignored`        - When applied to a function which is already attributed as a\n"
    "                               test, then the test runner will ignore these tests during\n"
    "                               normal test runs. Running with --ignored or --include-ignored "
    "will run\n"
    "                               these tests.\n";

// Comparing the characters directly keeps the result independent of the locale and accepts
// negative char values, which std::isspace does not allow.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the given text, so it is valid only as long as that text; text of
// nothing but white space gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

/// The words of one text line: runs of characters that are not white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    // White space at the end of the line leaves an empty run here, which must not become a word.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

/// The help text packed into description lines: each text line on its own, its words
/// joined greedily up to the description width.
std::vector<std::string> description_lines(std::string_view help) {
  std::vector<std::string> lines;
  std::string_view rest = trimmed(help);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view text_line = rest.substr(0, end);
    std::string current;
    for (std::string_view word : words_of(text_line)) {
      // The 1 is the joining space. With 50 characters collected, a word of 3 gives 54 and still
      // fits, while a word of 4 gives 55 and starts a new line. Words are never split, so one
      // longer than the width gets a line of its own.
      if (!current.empty() && current.size() + 1 + word.size() > description_width) {
        lines.push_back(std::move(current));
        // A moved-from string has unspecified contents, so it is cleared before the next word is
        // added.
        current.clear();
      }
      if (!current.empty()) current += ' ';
      current += word;
    }
    // A blank text line has no words and so adds no description line.
    if (!current.empty()) lines.push_back(std::move(current));
    // The last text line has no newline after it. Without this case, npos + 1 would wrap to 0 and
    // the loop would take the same text again forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

// Builds one row without its final newline, which the caller adds. The short name with its comma
// and space takes four characters, as does the blank filler without one, so long names line up
// either way.
std::string option_row(const option_entry& entry) {
  std::string row = "    ";
  if (entry.short_name != '\0') {
    row += '-';
    row += entry.short_name;
    row += entry.long_name.empty() ? " " : ", ";
  } else {
    row += "    ";
  }
  if (!entry.long_name.empty()) {
    row += "--";
    row += entry.long_name;
    row += ' ';
  }
  // A flag shows no hint, so its row still ends with the space that follows the name.
  if (entry.kind != option_kind::flag) row += entry.hint;
  // The comparison is strict. A flag with a 12-character long name makes 4 + 4 + 2 + 12 + 1 = 23
  // characters and is padded by one; a 13-character name makes 24, and its description moves to
  // the next line.
  if (row.size() < description_column) {
    row.append(description_column - row.size(), ' ');
  } else {
    row += '\n';
    row.append(description_column, ' ');
  }
  const std::string separator = "\n" + std::string(description_column, ' ');
  bool first = true;
  for (const std::string& line : description_lines(entry.help)) {
    // The first line continues the row, which is already padded to the column; later ones need the
    // newline and indentation.
    if (!first) row += separator;
    row += line;
    first = false;
  }
  return row;
}

}  // namespace

std::string usage_text(std::optional<std::string_view> invocation) {
  std::string text = "Usage: ";
  text += invocation ? *invocation : std::string_view("...");
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const option_entry& entry : option_table()) {
    // Unlisted options stay in the table but do not show in the help.
    if (!entry.listed) continue;
    text += option_row(entry);
    text += '\n';
  }
  // The last row has already ended its line, so these two newlines make two blank lines before the
  // explanation.
  text += "\n\n";
  text += explanation;
  return text;
}

}  // namespace docket
