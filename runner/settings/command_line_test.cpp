/*
 * Checks how argument lists and settings variables become run options, a help request or an error,
 * and which variables are consulted on the way. Each test feeds arguments through the fixture,
 * which prepends an invocation name and passes a reader backed by an in-memory map. The lookup
 * also logs each requested name, so a test can assert both the result and the exact reads behind
 * it. The map and the log are shared by all tests and reset before each one; within a test they
 * accumulate until cleared or overwritten. The last tests call the worker thread and stack
 * settings directly, without a parse.
 */
#include "runner/settings/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/settings/parse_unsigned.h"
#include "runner/settings/run_settings.h"

namespace docket {
namespace {

// The environment the parser reads, and the names it asked for, in order.
std::map<std::string, std::string, std::less<>> fake_environment;
// Grows with each lookup, including lookups of absent names. A test that checks the reads of a
// single parse clears it first if earlier parses have run.
std::vector<std::string> names_read;

// The name is logged before the search, so asking for an unset variable still counts as a read. An
// entry holding an empty string is returned as a present value, while a missing entry gives a
// default-constructed setting; several tests depend on that difference.
os::path_setting fake_lookup(std::string_view name) {
  names_read.emplace_back(name);
  const auto found = fake_environment.find(name);
  if (found == fake_environment.end()) return {};
  return {os::path_setting_kind::path, found->second};
}

/// Reads the fake environment, noting each name asked for.
const settings_reader fake_reader{fake_lookup};

// The helpers sort parse results into options, command-line errors and settings refusals. Each one
// records a test failure when the result is of another kind and then returns a fallback value, so
// the remaining checks still run.
class command_line : public ::testing::Test {
 protected:
  // The map and the log live at namespace scope and outlast a fixture object, so without this
  // reset a variable set by one test would change the next one.
  void SetUp() override {
    fake_environment.clear();
    names_read.clear();
  }

  // The scan starts at index 1 and takes index 0 for the invocation name. Without the inserted
  // name, the first argument of each test would be passed over.
  parsed_command_line parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "suite.exe");
    return parse_command_line(arguments, fake_reader);
  }

  run_options options_of(std::vector<std::string> arguments) {
    parsed_command_line parsed = parse(std::move(arguments));
    if (auto* error = std::get_if<parse_error>(&parsed)) {
      ADD_FAILURE() << "unexpected parse error: " << error->message;
      return {};
    }
    // A help request is not an error, so it gets past the check above. It is reported here, and
    // default options are returned because std::get would throw on the wrong alternative.
    EXPECT_TRUE(std::holds_alternative<run_options>(parsed)) << "expected run options";
    return std::holds_alternative<run_options>(parsed) ? std::get<run_options>(parsed)
                                                       : run_options{};
  }

  std::string error_of(std::vector<std::string> arguments) {
    parsed_command_line parsed = parse(std::move(arguments));
    if (auto* error = std::get_if<parse_error>(&parsed)) {
      // Errors raised from the arguments carry no refusing place, while those from a settings
      // variable do. Checking this keeps a bad variable from passing as a bad argument; refusal_of
      // checks the opposite.
      EXPECT_FALSE(error->refused_at.has_value()) << error->message;
      return error->message;
    }
    ADD_FAILURE() << "expected a parse error";
    return {};
  }

  /// The message of a settings variable's refusal, which names the place refusing it.
  std::string refusal_of(std::vector<std::string> arguments) {
    parsed_command_line parsed = parse(std::move(arguments));
    if (auto* error = std::get_if<parse_error>(&parsed)) {
      EXPECT_TRUE(error->refused_at.has_value()) << error->message;
      return error->message;
    }
    ADD_FAILURE() << "expected a settings variable to be refused";
    return {};
  }
};

// These arguments open the gate only while DOCKET_UNSTABLE is present in the fake environment, so
// a test must set it before expecting options back.
const std::vector<std::string> gate = {"-Z", "unstable-options"};

// Putting the pair in front keeps `-Z` next to its value, whatever the given arguments end with.
std::vector<std::string> gated(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), gate.begin(), gate.end());
  return arguments;
}

TEST_F(command_line, no_arguments_give_the_defaults_and_read_only_the_no_capture_variable) {
  const run_options options = options_of({});
  EXPECT_FALSE(options.list_only);
  EXPECT_TRUE(options.filters.empty());
  EXPECT_FALSE(options.exact_filters);
  EXPECT_EQ(options.ignored_cases, ignored_mode::exclude);
  EXPECT_TRUE(options.run_cases);
  EXPECT_FALSE(options.run_benchmarks);
  EXPECT_FALSE(options.log_path.has_value());
  EXPECT_FALSE(options.no_capture);
  EXPECT_EQ(options.colour, colour_mode::auto_detect);
  EXPECT_EQ(options.format, report_format::pretty);
  EXPECT_FALSE(options.shuffle);
  EXPECT_FALSE(options.shuffle_seed.has_value());
  EXPECT_FALSE(options.worker_threads.has_value());
  EXPECT_FALSE(options.limits.has_value());
  EXPECT_FALSE(options.fail_fast);
  EXPECT_FALSE(options.show_output);
  // With the gate closed the shuffle variables are not consulted, and without a time option
  // neither are the time limits. The no-capture variable is read because neither capture flag
  // settled the question.
  EXPECT_EQ(names_read, std::vector<std::string>{"DOCKET_NO_CAPTURE"});

  // Even the invocation name may be missing.
  EXPECT_TRUE(std::holds_alternative<run_options>(parse_command_line({}, fake_reader)));
}

TEST_F(command_line, scan_errors_name_the_option_as_typed) {
  // In a cluster such as `-qx`, only the failing letter is named. The two bytes C3 A9 form one
  // character, so both are quoted together. `---list` loses two dashes and leaves the name
  // `-list`, and `--list=` is refused because the equals sign alone counts as an argument, even
  // with nothing after it. `-qZ` ends right after `Z` with no further argument to take.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
      {{"--List"}, "Unrecognized option: 'List'"},
      {{"--lis"}, "Unrecognized option: 'lis'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"-qx"}, "Unrecognized option: 'x'"},
      {{"-q\xC3\xA9"}, "Unrecognized option: '\xC3\xA9'"},
      {{"---list"}, "Unrecognized option: '-list'"},
      {{"--help=yes"}, "Option 'help' does not take an argument"},
      {{"--list="}, "Option 'list' does not take an argument"},
      {{"--test-threads"}, "Argument to option 'test-threads' missing"},
      {{"-Z"}, "Argument to option 'Z' missing"},
      {{"-qZ"}, "Argument to option 'Z' missing"},
      // Scan faults come before any repetition, wherever they stand.
      {{"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_EQ(error_of(arguments), message) << arguments.front();
  }
}

TEST_F(command_line, repetition_is_reported_for_the_earliest_option_in_table_order) {
  // The check walks the option table and not the arguments, so `list` is named even when `exact`
  // is repeated first. Short and long spellings record under the same option, which makes `-h
  // --help` a repetition. The `Z` values are bad as well, but values are judged only after this
  // check, and a repeated `--color` is refused before `--help` is honoured.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--list", "--list", "--exact", "--exact"}, "Option 'list' given more than once"},
      {{"--exact", "--exact", "--list", "--list"}, "Option 'list' given more than once"},
      {{"-h", "-h"}, "Option 'help' given more than once"},
      {{"-h", "--help"}, "Option 'help' given more than once"},
      {{"-qq"}, "Option 'quiet' given more than once"},
      {{"-Z", "a", "-Zb"}, "Option 'Z' given more than once"},
      {{"--color", "never", "--color=always", "--help"}, "Option 'color' given more than once"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_EQ(error_of(arguments), message) << arguments.front();
  }
  // A repeatable option is exempt from the check and keeps its values in order, duplicates
  // included.
  const run_options options = options_of({"--skip", "a", "--skip=b", "--skip", "a"});
  EXPECT_EQ(options.skip_filters, (std::vector<std::string>{"a", "b", "a"}));
}

TEST_F(command_line, help_wins_over_invalid_values_and_reads_nothing) {
  // Each list passes the scan and the repetition check, then holds a value or flag that
  // interpretation would refuse, apart from the plain `-h`. Help is answered before interpretation
  // starts, so those faults are not reached and no variable is read.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-h"},
                                             {"--color", "purple", "--help"},
                                             {"-Z", "nonsense", "-h", "--format=xml"},
                                             {"--test-threads", "0", "--shuffle", "-qh"}}) {
    names_read.clear();
    const parsed_command_line parsed = parse(arguments);
    const auto* help = std::get_if<help_request>(&parsed);
    // A fatal assertion is needed here because the next line dereferences the pointer.
    ASSERT_NE(help, nullptr) << arguments.front();
    EXPECT_EQ(help->invocation, "suite.exe");
    EXPECT_TRUE(names_read.empty());
  }
}

TEST_F(command_line, positional_arguments_and_option_values_are_taken_as_written) {
  // A lone `-` is shorter than two characters and so counts as positional. The `--` ends option
  // reading and is itself dropped, which turns `--list` and `-q` into filters and leaves listing
  // and format untouched.
  run_options options = options_of({"stdin", "--exact", "-", "foo", "--", "--list", "-q"});
  EXPECT_EQ(options.filters, (std::vector<std::string>{"stdin", "-", "foo", "--list", "-q"}));
  EXPECT_TRUE(options.exact_filters);
  EXPECT_FALSE(options.list_only);
  EXPECT_EQ(options.format, report_format::pretty);

  // A value option takes the next argument whatever it looks like.
  options = options_of({"--skip", "--", "--logfile", "-q", "--skip", "--exact"});
  // The `--` was consumed as the value of `--skip`, so it did not end the options and `--logfile`
  // after it was still recognized. The final `--exact` became a skip filter in the same way,
  // without switching exact matching on.
  EXPECT_EQ(options.skip_filters, (std::vector<std::string>{"--", "--exact"}));
  EXPECT_EQ(options.log_path, "-q");
  EXPECT_EQ(options.format, report_format::pretty);
  EXPECT_FALSE(options.exact_filters);

  // An attached value keeps everything after the first "=".
  options = options_of({"--skip=a=b", "--skip=", "--logfile=dir/out.txt"});
  // `--skip=` supplies an empty value, which differs from a missing one. In select_cases an empty
  // skip filter matches each name unless exact matching is on, so it would skip the whole table.
  EXPECT_EQ(options.skip_filters, (std::vector<std::string>{"a=b", ""}));
  EXPECT_EQ(options.log_path, "dir/out.txt");
  EXPECT_TRUE(options.filters.empty());
}

TEST_F(command_line, the_unstable_gate_and_its_messages) {
  const std::string tail = " is only accepted on the preview compiler with -Z unstable-options";
  // These run with DOCKET_UNSTABLE unset and no `-Z`. The gate step checks its flags in a fixed
  // order, with exclude-should-panic before fail-fast and report-time before ensure-time, whatever
  // order they were typed in. The shuffle and colour checks belong to later steps, so their faults
  // lose to it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> closed = {
      {{"--force-run-in-process"}, "The \"force-run-in-process\" flag" + tail},
      {{"--exclude-should-panic"}, "The \"exclude-should-panic\" flag" + tail},
      {{"--fail-fast"}, "The \"fail-fast\" flag" + tail},
      {{"--report-time"}, "The \"report-time\" flag" + tail},
      {{"--ensure-time"}, "The \"ensure-time\" flag" + tail},
      {{"--shuffle"}, "The \"shuffle\" flag" + tail},
      {{"--shuffle-seed", "1"}, "The \"shuffle-seed\" option" + tail},
      {{"--format", "json"}, "The \"json\" format" + tail},
      {{"--format=junit"}, "The \"junit\" format" + tail},
      // Of several faults the earliest step is reported.
      {{"--shuffle", "--fail-fast", "--exclude-should-panic"},
       "The \"exclude-should-panic\" flag" + tail},
      {{"--color=x", "--ensure-time", "--report-time"}, "The \"report-time\" flag" + tail},
  };
  for (const auto& [arguments, message] : closed) {
    EXPECT_EQ(error_of(arguments), message) << arguments.front();
  }

  // Some of the parses above got as far as the no-capture variable, so the log must be emptied
  // before the next parse is judged.
  names_read.clear();
  EXPECT_EQ(error_of({"-Z", "unstable-options", "--fail-fast"}),
            "the option `Z` is only accepted on the preview compiler");
  // The refusal comes from the first step, so no later variable is consulted.
  EXPECT_EQ(names_read, std::vector<std::string>{"DOCKET_UNSTABLE"});

  // Presence alone matters for this variable, so even `0` permits `-Z`. The errors that follow are
  // therefore about the option's value.
  fake_environment["DOCKET_UNSTABLE"] = "0";
  EXPECT_EQ(error_of({"-Z", "stable-options"}), "Unrecognized option to `Z`");
  // A short option's attached value is everything after its letter, so the value here is
  // `=unstable-options`, equals sign included, and does not match.
  EXPECT_EQ(error_of({"-Z=unstable-options"}), "Unrecognized option to `Z`");
  // The value may be separate, attached, or attached at the end of a cluster behind a flag. Each
  // spelling must open the gate equally for the flags and the gated format.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-Z", "unstable-options"}, {"-Zunstable-options"}, {"-qZunstable-options"}}) {
    auto with_flags = arguments;
    with_flags.insert(with_flags.end(), {"--fail-fast", "--force-run-in-process",
                                         "--exclude-should-panic", "--format", "junit"});
    const run_options options = options_of(with_flags);
    EXPECT_TRUE(options.fail_fast);
    EXPECT_TRUE(options.run_in_process);
    EXPECT_TRUE(options.exclude_abort_expected);
    EXPECT_EQ(options.format, report_format::junit);
  }
  // A variable set to empty text is still set, so the gate opens.
  fake_environment["DOCKET_UNSTABLE"] = "";
  EXPECT_EQ(options_of(gated({"--format", "json"})).format, report_format::json);
}

TEST_F(command_line, integer_rule) {
  const std::string empty = "cannot parse integer from empty string";
  const std::string digit = "invalid digit found in string";
  const std::string large = "number too large to fit in target type";
  // At most one leading plus is accepted and leading zeros are harmless, but a minus is refused
  // even in `-0`. A bare `+` reports a bad digit, not empty text. 18446744073709551615 is the
  // largest 64-bit unsigned value, so adding one gives the range error. Spaces, separators and
  // hexadecimal prefixes are not digits.
  const std::vector<std::pair<std::string, std::variant<std::uint64_t, std::string>>> cases = {
      {"0", std::uint64_t{0}},
      {"+0", std::uint64_t{0}},
      {"007", std::uint64_t{7}},
      {"+4", std::uint64_t{4}},
      {"18446744073709551615", std::uint64_t{18446744073709551615u}},
      {"18446744073709551616", large},
      {"99999999999999999999999", large},
      {"", empty},
      {"+", digit},
      {"-", digit},
      {"-0", digit},
      {"-1", digit},
      {"++1", digit},
      {" 1", digit},
      {"1 ", digit},
      {"1_000", digit},
      {"1,000", digit},
      {"0x10", digit},
      {"\xEF\xBC\x91", digit},  // a full-width digit one
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_unsigned(text);
    // Holding either outcome in one variant lets a single comparison catch a wrong number, a wrong
    // reason, or success where failure was expected.
    const std::variant<std::uint64_t, std::string> read =
        parsed ? std::variant<std::uint64_t, std::string>(*parsed)
               : std::variant<std::uint64_t, std::string>(parsed.failure().reason);
    EXPECT_EQ(read, expected) << '"' << text << '"';
  }
}

TEST_F(command_line, test_threads_values) {
  EXPECT_EQ(options_of({"--test-threads=+4"}).worker_threads, 4u);
  EXPECT_EQ(options_of({"--test-threads", "1"}).worker_threads, 1u);
  const std::string prefix = "argument for --test-threads must be a number > 0 (error: ";
  // `00` and `+0` parse to zero and so meet the separate zero check, whose message carries no
  // parse reason. The other texts fail while being parsed, and the reason is placed inside the
  // brackets.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-1", prefix + "invalid digit found in string)"},
      {"", prefix + "cannot parse integer from empty string)"},
      {"four", prefix + "invalid digit found in string)"},
      {"18446744073709551616", prefix + "number too large to fit in target type)"},
      {"0", "argument for --test-threads must not be 0"},
      {"00", "argument for --test-threads must not be 0"},
      {"+0", "argument for --test-threads must not be 0"},
  };
  for (const auto& [value, message] : cases) {
    // The value travels as its own argument, so `-1` is taken as a value and not scanned as
    // options, and an empty string counts as given, not missing.
    EXPECT_EQ(error_of({"--test-threads", value}), message) << value;
  }
}

TEST_F(command_line, color_and_format_values) {
  EXPECT_EQ(options_of({"--color", "always"}).colour, colour_mode::always);
  EXPECT_EQ(options_of({"--color=never"}).colour, colour_mode::never);
  EXPECT_EQ(options_of({"--color", "auto"}).colour, colour_mode::auto_detect);
  // Words are matched with case respected. The message lists the accepted words and echoes the
  // text as typed, so an empty value leaves nothing after `was`.
  EXPECT_EQ(error_of({"--color", "ALWAYS"}),
            "argument for --color must be auto, always, or never (was ALWAYS)");
  EXPECT_EQ(error_of({"--color="}), "argument for --color must be auto, always, or never (was )");

  EXPECT_EQ(options_of({"-q"}).format, report_format::terse);
  EXPECT_EQ(options_of({"--quiet"}).format, report_format::terse);
  // `--quiet` chooses the terse format only when no `--format` is given, so an explicit format
  // wins over it.
  EXPECT_EQ(options_of({"-q", "--format", "pretty"}).format, report_format::pretty);
  EXPECT_EQ(options_of({"--format=terse"}).format, report_format::terse);
  // The word is looked up before the gate is considered. With the gate closed, an unknown word or
  // wrong case therefore gives the list of formats, while `json` would give the gate message.
  EXPECT_EQ(error_of({"--format", "xml"}),
            "argument for --format must be pretty, terse, json or junit (was xml)");
  EXPECT_EQ(error_of({"--format", "JSON"}),
            "argument for --format must be pretty, terse, json or junit (was JSON)");
  // Colour is checked before format, test threads before colour.
  EXPECT_EQ(error_of({"--format", "xml", "--color", "x"}),
            "argument for --color must be auto, always, or never (was x)");
  // The thread step runs before the output step, so typing the colour first does not change which
  // fault is reported.
  EXPECT_EQ(error_of({"--color", "x", "--test-threads", "0"}),
            "argument for --test-threads must not be 0");
}

TEST_F(command_line, selection_flags) {
  // Ordinary cases run unless `--bench` stands alone: `--bench` turns them off, adding `--test`
  // turns them back on, and with neither flag they run by default.
  run_options options = options_of({"--bench"});
  EXPECT_TRUE(options.run_benchmarks);
  EXPECT_FALSE(options.run_cases);
  options = options_of({"--test", "--bench"});
  EXPECT_TRUE(options.run_benchmarks);
  EXPECT_TRUE(options.run_cases);
  options = options_of({"--test"});
  EXPECT_FALSE(options.run_benchmarks);
  EXPECT_TRUE(options.run_cases);

  EXPECT_EQ(options_of({"--include-ignored"}).ignored_cases, ignored_mode::include);
  EXPECT_EQ(options_of({"--ignored"}).ignored_cases, ignored_mode::only);
  // The conflict is refused before either mode is stored, so neither flag overrides the other.
  EXPECT_EQ(error_of({"--ignored", "--include-ignored"}),
            "the options --include-ignored and --ignored are mutually exclusive");
  // The exclusion is checked before the thread count.
  EXPECT_EQ(error_of({"--test-threads=0", "--ignored", "--include-ignored"}),
            "the options --include-ignored and --ignored are mutually exclusive");

  options = options_of({"--list", "--show-output"});
  EXPECT_TRUE(options.list_only);
  EXPECT_TRUE(options.show_output);
}

TEST_F(command_line, no_capture_switches) {
  EXPECT_TRUE(options_of({"--no-capture", "--nocapture"}).no_capture);
  // Either flag settles the answer and the variable is not consulted. The log is still empty from
  // the fixture's reset, so no clearing is needed first.
  EXPECT_TRUE(names_read.empty());
  EXPECT_TRUE(options_of({"--nocapture"}).no_capture);

  // Among these values only the exact text `0` leaves capturing on. `00`, `false` and even empty
  // text count as set, so the value is not read as a number or a yes-or-no word.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", false}, {"", true}, {"false", true}, {"no", true}, {"00", true}, {"1", true}};
  for (const auto& [value, no_capture] : cases) {
    fake_environment["DOCKET_NO_CAPTURE"] = value;
    EXPECT_EQ(options_of({}).no_capture, no_capture) << '"' << value << '"';
  }
}

TEST_F(command_line, shuffle_variables_count_only_while_the_gate_is_open) {
  fake_environment["DOCKET_SHUFFLE"] = "1";
  // The text is deliberately malformed: with the gate closed the parse must succeed, which shows
  // that the seed was not even examined.
  fake_environment["DOCKET_SHUFFLE_SEED"] = "not a number";
  const run_options closed = options_of({});
  EXPECT_FALSE(closed.shuffle);
  EXPECT_FALSE(closed.shuffle_seed.has_value());
  EXPECT_EQ(names_read, std::vector<std::string>{"DOCKET_NO_CAPTURE"});

  fake_environment["DOCKET_UNSTABLE"] = "1";
  fake_environment["DOCKET_SHUFFLE_SEED"] = "+42";
  // The seed is kept whether or not shuffling is on, so the row with `0` still expects 42.
  // Shuffling follows the same rule as the no-capture variable, where `0` means off and empty text
  // means on.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", false}, {"", true}, {"yes", true}, {"1", true}};
  for (const auto& [value, shuffle] : cases) {
    fake_environment["DOCKET_SHUFFLE"] = value;
    const run_options options = options_of(gate);
    EXPECT_EQ(options.shuffle, shuffle) << '"' << value << '"';
    EXPECT_EQ(options.shuffle_seed, 42u);
  }

  // The options win over the variables, which are then not read.
  names_read.clear();
  // Both variables now disagree with the options, `0` against `--shuffle` and `junk` against 7, so
  // a wrong precedence would show up as a changed flag or a refusal.
  fake_environment["DOCKET_SHUFFLE"] = "0";
  fake_environment["DOCKET_SHUFFLE_SEED"] = "junk";
  const run_options given = options_of(gated({"--shuffle", "--shuffle-seed", "7"}));
  EXPECT_TRUE(given.shuffle);
  EXPECT_EQ(given.shuffle_seed, 7u);
  EXPECT_EQ(names_read, (std::vector<std::string>{"DOCKET_UNSTABLE", "DOCKET_NO_CAPTURE"}));

  // The environment still holds `junk`, yet the error concerns `-3`, because a seed given as an
  // option keeps the variable from being read.
  EXPECT_EQ(error_of(gated({"--shuffle-seed", "-3"})),
            "argument for --shuffle-seed must be a number (error: invalid digit found in string)");
  // With no seed option in the way, the same variable is now read and refused, and the error
  // carries the refusing place.
  EXPECT_EQ(refusal_of(gate), "DOCKET_SHUFFLE_SEED is `junk`, should be a number.");
}

TEST_F(command_line, time_limits) {
  fake_environment["DOCKET_UNSTABLE"] = "";
  // Malformed variables are not read without a time option.
  fake_environment["DOCKET_TIME_UNIT"] = "junk";
  // The gate is open here, which shows that the time options themselves, and not the gate, decide
  // whether the limits are read.
  EXPECT_FALSE(options_of(gate).limits.has_value());

  fake_environment.erase("DOCKET_TIME_UNIT");
  // Equal warning and critical times are allowed; only a warning time above the critical one is
  // refused.
  fake_environment["DOCKET_TIME_INTEGRATION"] = "100,100";
  names_read.clear();
  run_options options = options_of(gated({"--report-time"}));
  ASSERT_TRUE(options.limits.has_value());
  EXPECT_FALSE(options.limits->fail_on_excess);
  // The unit and doc variables are unset, so those kinds keep their defaults of 50 and 100, and
  // 500 and 1000, while integration takes both numbers from its variable.
  EXPECT_EQ(options.limits->unit_limits.warn_time.count(), 50);
  EXPECT_EQ(options.limits->unit_limits.critical_time.count(), 100);
  EXPECT_EQ(options.limits->integration_limits.warn_time.count(), 100);
  EXPECT_EQ(options.limits->integration_limits.critical_time.count(), 100);
  EXPECT_EQ(options.limits->doc_limits.warn_time.count(), 500);
  EXPECT_EQ(options.limits->doc_limits.critical_time.count(), 1000);
  // The log follows the order of the steps: gate, time limits, shuffling, then capture. The unset
  // limit variables are logged too, because each one has to be asked for before its default can
  // stand. Bazel's seed is absent since shuffling is off.
  EXPECT_EQ(names_read,
            (std::vector<std::string>{
                "DOCKET_UNSTABLE", "DOCKET_TIME_UNIT", "DOCKET_TIME_INTEGRATION", "DOCKET_TIME_DOC",
                "DOCKET_SHUFFLE", "DOCKET_SHUFFLE_SEED", "DOCKET_NO_CAPTURE"}));

  // Each half follows the same integer rule as the options, so `+0` gives 0 and `007` gives 7.
  fake_environment["DOCKET_TIME_DOC"] = "+0,007";
  options = options_of(gated({"--ensure-time"}));
  ASSERT_TRUE(options.limits.has_value());
  // `--ensure-time` is enough by itself to create the limits, and it also makes exceeding them a
  // failure.
  EXPECT_TRUE(options.limits->fail_on_excess);
  EXPECT_EQ(options.limits->doc_limits.warn_time.count(), 0);
  EXPECT_EQ(options.limits->doc_limits.critical_time.count(), 7);
}

TEST_F(command_line, malformed_time_limit_variables_are_refused) {
  fake_environment["DOCKET_UNSTABLE"] = "";
  const std::string comma = " expected to have 2 numbers separated by comma, but got ";
  const std::string number = " is expected to be a number, but got ";
  // The text is split at its first comma, so `100,2,3` leaves `2,3` as the second number. With
  // both halves bad, as in `x,y`, the first is reported. Empty text has no comma and gives the
  // separator message with nothing after it. The last row parses well but fails the ordering
  // check, as 100 is above 50.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"100", "Duration variable DOCKET_TIME_UNIT" + comma + "100"},
      {"", "Duration variable DOCKET_TIME_UNIT" + comma},
      {" 100,200", "Duration value in variable DOCKET_TIME_UNIT" + number + " 100"},
      {"100,2,3", "Duration value in variable DOCKET_TIME_UNIT" + number + "2,3"},
      {"x,y", "Duration value in variable DOCKET_TIME_UNIT" + number + "x"},
      {",5", "Duration value in variable DOCKET_TIME_UNIT" + number},
      {"100,50", "Test execution warn time should be less or equal to the critical time"},
  };
  for (const auto& [value, message] : cases) {
    fake_environment["DOCKET_TIME_UNIT"] = value;
    EXPECT_EQ(refusal_of(gated({"--report-time"})), message) << '"' << value << '"';
  }

  // Unit is read first: a bad integration value is not reached.
  fake_environment["DOCKET_TIME_UNIT"] = "1";
  // This value lacks a comma as well, so only the variable named in the message tells which one
  // was read first.
  fake_environment["DOCKET_TIME_INTEGRATION"] = "2";
  EXPECT_EQ(refusal_of(gated({"--ensure-time"})),
            "Duration variable DOCKET_TIME_UNIT" + comma + "1");
}

TEST_F(command_line, worker_thread_variable) {
  // With the variable unset the default depends on the machine, so only the lower bound of one can
  // be asserted.
  EXPECT_GE(*default_worker_threads(fake_reader), 1u);
  EXPECT_EQ(names_read, std::vector<std::string>{"DOCKET_THREADS"});

  fake_environment["DOCKET_THREADS"] = "+3";
  EXPECT_EQ(*default_worker_threads(fake_reader), 3u);

  // Zero, malformed and empty text share one message here, unlike `--test-threads`, which words
  // zero and parse failures differently.
  for (const std::string value : {"0", "four", "", "-2", "00"}) {
    fake_environment["DOCKET_THREADS"] = value;
    const settings_result<std::size_t> threads = default_worker_threads(fake_reader);
    // The failure is examined right below, so the test stops here if the call unexpectedly
    // succeeded.
    ASSERT_FALSE(threads.ok()) << '"' << value << '"';
    EXPECT_EQ(threads.failure().message,
              "DOCKET_THREADS is `" + value + "`, should be a positive integer.");
    EXPECT_TRUE(threads.failure().refused_at.has_value());
  }

  // With --test-threads given the parse never looks at the variable.
  names_read.clear();
  // DOCKET_THREADS still holds `00` from the last pass of the loop, a value that
  // default_worker_threads refuses, so this parse succeeds only because it does not consult the
  // variable.
  EXPECT_EQ(options_of({"--test-threads", "2"}).worker_threads, 2u);
  EXPECT_EQ(names_read, std::vector<std::string>{"DOCKET_NO_CAPTURE"});
}

TEST_F(command_line, worker_stack_variable) {
  // Text that is not a number falls back to 2097152 without an error, just like an absent
  // variable, whereas the thread setting refuses it. `+0` is a valid number and gives 0, not the
  // default.
  const std::vector<std::pair<std::optional<std::string>, std::size_t>> cases = {
      {std::nullopt, 2097152u}, {"", 2097152u},    {"x", 2097152u},
      {"-1", 2097152u},         {"65536", 65536u}, {"+0", 0u},
  };
  for (const auto& [value, size] : cases) {
    if (value) {
      fake_environment["DOCKET_WORKER_STACK"] = *value;
    } else {
      // Absent and empty are separate rows, so the entry has to be removed; assigning an empty
      // string would test the other case.
      fake_environment.erase("DOCKET_WORKER_STACK");
    }
    EXPECT_EQ(worker_stack_setting(fake_reader), size) << value.value_or("(absent)");
  }
}

}  // namespace
}  // namespace docket
