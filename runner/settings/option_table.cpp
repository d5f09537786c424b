/*
 * Builds the runner's option table and answers lookups in it. Most of the table is fixed at
 * compile time; the hints and help texts of --color and --format are built at run time from their
 * word lists, so that a word added there shows up in the help too. The first lookup copies the
 * constant rows and points the missing fields at strings kept for the whole process. Name lookups
 * then scan the table, while a lookup by id indexes it directly, which relies on the row order
 * checked at compile time.
 */
#include "runner/settings/option_table.h"

#include <algorithm>
#include <string>

namespace docket {
namespace {

/// An option's help: its first line, then a line per word, the words padded to one width.
template <class Value, std::size_t count>
std::string help_with_words(std::string_view first_line,
                            const std::array<value_word<Value>, count>& words) {
  // The longest word sets the column, so the subtraction below cannot go under zero. For --color
  // that is "always" with 6 characters: "auto" gets two spaces after it and "never" one, which
  // lines up the equals signs.
  std::size_t width = 0;
  for (const value_word<Value>& entry : words) width = std::max(width, entry.word.size());
  std::string help(first_line);
  for (const value_word<Value>& entry : words) {
    // The twelve spaces are the indent that option_entry asks of every line after the first.
    help += "\n            " + std::string(entry.word) +
            std::string(width - entry.word.size(), ' ') + " = " + std::string(entry.meaning);
  }
  // The closing line break is part of the text, as it is in ensure_time_help.
  return help + "\n";
}

/// The hints and help texts made from the words, for the life of the process.
struct worded_texts {
  // The same separator is passed twice because a hint has no special last joint: the result is
  // "auto|always|never".
  std::string colour_hint = listed_words(colour_words, "|", "|");
  std::string colour_help = help_with_words("Configure coloring of output:", colour_words);
  std::string format_hint = listed_words(format_words, "|", "|");
  std::string format_help = help_with_words("Configure formatting of output:", format_words);
};

// Builds the texts on the first call and hands out the same object afterwards. The table holds
// views into these strings, so they must not be temporaries or change later.
const worded_texts& texts() {
  static const worded_texts made;
  return made;
}

constexpr std::string_view unstable_help =
    "Enable preview-only flags:\n"
    "            unstable-options = Allow use of experimental features";

// Blank lines hold no indent at all, so whatever strips the twelve spaces must allow for shorter
// lines.
constexpr std::string_view report_time_help =
    "Show execution time of each test.\n"
    "\n"
    "            Threshold values for colorized output can be configured via\n"
    "            `DOCKET_TIME_UNIT`, `DOCKET_TIME_INTEGRATION` and\n"
    "            `DOCKET_TIME_DOC` environment variables.\n"
    "\n"
    "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "            Durations must be specified in milliseconds, e.g. `500,2000` means that the warn "
    "time\n"
    "            is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "            Not available for --format=terse";

constexpr std::string_view ensure_time_help =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "            Threshold values for this option can be configured via\n"
    "            `DOCKET_TIME_UNIT`, `DOCKET_TIME_INTEGRATION` and\n"
    "            `DOCKET_TIME_DOC` environment variables.\n"
    "\n"
    "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n";

using enum option_id;
using enum option_kind;

/// The options; the hints and help texts that words make are filled in by option_table().
constexpr std::array<option_entry, option_count> rows{{
    {include_ignored, '\0', "include-ignored", flag, "", "Run ignored and not ignored tests", true},
    {ignored, '\0', "ignored", flag, "", "Run only ignored tests", true},
    {force_run_in_process, '\0', "force-run-in-process", flag, "",
     "Forces tests to run in-process when abort-on-failure", true},
    {exclude_should_panic, '\0', "exclude-should-panic", flag, "",
     "Excludes tests marked as expect_abort", true},
    {test, '\0', "test", flag, "", "Run tests and not benchmarks", true},
    {bench, '\0', "bench", flag, "", "Run benchmarks instead of tests", true},
    {list, '\0', "list", flag, "", "List all tests and benchmarks", true},
    {fail_fast, '\0', "fail-fast", flag, "", "Don't start new tests after the first failure", true},
    {help, 'h', "help", flag, "", "Display this message", true},
    {logfile, '\0', "logfile", value, "PATH", "Write logs to the specified file (deprecated)",
     true},
    {no_capture, '\0', "no-capture", flag, "",
     "don't capture stdout/stderr of each task, allow printing directly", true},
    {test_threads, '\0', "test-threads", value, "n_threads",
     "Number of threads used for running tests in parallel", true},
    {skip, '\0', "skip", repeatable_value, "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", true},
    {quiet, 'q', "quiet", flag, "",
     "Display one character per test instead of one line. Alias to --format=terse", true},
    {exact, '\0', "exact", flag, "", "Exactly match filters rather than by substring", true},
    {colour, '\0', "color", value, "", "", true},
    {format, '\0', "format", value, "", "", true},
    {show_output, '\0', "show-output", flag, "", "Show captured stdout of successful tests", true},
    {unstable, 'Z', "", value, "unstable-options", unstable_help, true},
    {report_time, '\0', "report-time", flag, "", report_time_help, true},
    {ensure_time, '\0', "ensure-time", flag, "", ensure_time_help, true},
    {shuffle, '\0', "shuffle", flag, "", "Run tests in random order", true},
    {shuffle_seed, '\0', "shuffle-seed", value, "SEED",
     "Run tests in random order; seed the random number generator with SEED", true},
    {nocapture, '\0', "nocapture", flag, "",
     "Replaced by --no-capture; kept so that older scripts keep working", false},
}};

// True when row i carries id i. It also catches a row left out after option_count is raised: the
// unfilled last row is zeroed, so its id is 0 and not its index, and the build stops.
constexpr bool table_is_in_id_order() {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<std::size_t>(rows[i].id) != i) return false;
  }
  return true;
}
static_assert(table_is_in_id_order(), "option table entries must follow option_id order");

// Copies the constant rows, then fills the two that rows leaves with empty hint and help. The ids
// serve as indexes here too, 15 for colour and 16 for format.
std::array<option_entry, option_count> worded_table() {
  std::array<option_entry, option_count> filled = rows;
  option_entry& colour_entry = filled[static_cast<std::size_t>(colour)];
  // Only a view is stored, into a string owned by texts().
  colour_entry.hint = texts().colour_hint;
  colour_entry.help = texts().colour_help;
  option_entry& format_entry = filled[static_cast<std::size_t>(format)];
  format_entry.hint = texts().format_hint;
  format_entry.help = texts().format_help;
  return filled;
}

}  // namespace

// The table is filled once, on first use, and never changed, so references and views taken from it
// stay good while the program runs.
const std::array<option_entry, option_count>& option_table() {
  static const std::array<option_entry, option_count> table = worded_table();
  return table;
}

// An empty name has to be turned away explicitly: the row of -Z has an empty long name, and the
// search would otherwise report it as a match.
std::optional<option_id> find_long_option(std::string_view name) {
  const auto& table = option_table();
  const auto found = std::ranges::find(table, name, &option_entry::long_name);
  if (name.empty() || found == table.end()) return std::nullopt;
  return found->id;
}

// Rows without a short name store '\0', so a search for '\0' would stop at the first row,
// include_ignored. The check on the name prevents that.
std::optional<option_id> find_short_option(char name) {
  const auto& table = option_table();
  const auto found = std::ranges::find(table, name, &option_entry::short_name);
  if (name == '\0' || found == table.end()) return std::nullopt;
  return found->id;
}

// Indexes without a search or a bounds check, so the id must be one of the enumerators.
const option_entry& option_of(option_id id) { return option_table()[static_cast<std::size_t>(id)]; }

}  // namespace docket
