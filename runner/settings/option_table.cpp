#include "runner/settings/option_table.h"

#include <algorithm>

namespace docket {
namespace {

constexpr std::string_view colour_help =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;\n";

constexpr std::string_view format_help =
    "Configure formatting of output:\n"
    "            pretty = Print verbose output;\n"
    "            terse  = Display one character per test;\n"
    "            json   = Output a json document;\n"
    "            junit  = Output a JUnit document\n";

constexpr std::string_view unstable_help =
    "Enable preview-only flags:\n"
    "            unstable-options = Allow use of experimental features";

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

constexpr std::array<option_entry, option_count> table{{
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
    {colour, '\0', "color", value, "auto|always|never", colour_help, true},
    {format, '\0', "format", value, "pretty|terse|json|junit", format_help, true},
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

constexpr bool table_is_in_id_order() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].id) != i) return false;
  }
  return true;
}
static_assert(table_is_in_id_order(), "option table entries must follow option_id order");

}  // namespace

const std::array<option_entry, option_count>& option_table() { return table; }

std::optional<option_id> find_long_option(std::string_view name) {
  const auto found = std::ranges::find(table, name, &option_entry::long_name);
  if (name.empty() || found == table.end()) return std::nullopt;
  return found->id;
}

std::optional<option_id> find_short_option(char name) {
  const auto found = std::ranges::find(table, name, &option_entry::short_name);
  if (name == '\0' || found == table.end()) return std::nullopt;
  return found->id;
}

const option_entry& option_of(option_id id) { return table[static_cast<std::size_t>(id)]; }

}  // namespace docket
