#include "runner/settings/command_line.h"

#include <array>
#include <utility>

#include "os/utf8.h"
#include "runner/settings/field_binding.h"
#include "runner/settings/option_table.h"
#include "runner/settings/parse_unsigned.h"

namespace docket {
namespace {

constexpr std::string_view channel_phrase = "preview compiler";

/// What the scan found: for each option, every value it was given (a flag records an
/// empty value per occurrence), and the positional arguments.
struct scanned_arguments {
  // Indexed by the numeric value of option_id, so option_count must stay above every id.
  std::array<std::vector<std::string>, option_count> occurrences;
  std::vector<std::string> positional;

  bool given(option_id id) const { return !occurrences[static_cast<std::size_t>(id)].empty(); }
  const std::vector<std::string>& values(option_id id) const {
    return occurrences[static_cast<std::size_t>(id)];
  }
  // Call this only after given(id): front() on an empty list is undefined. Once the repetition
  // check has passed, the first value of an option that is not repeatable is its only one.
  const std::string& value(option_id id) const { return values(id).front(); }
  void record(option_id id, std::string value) {
    occurrences[static_cast<std::size_t>(id)].push_back(std::move(value));
  }
};

std::string quoted_name(std::string_view name) { return "'" + std::string(name) + "'"; }

/// The length of the character that starts at `text[at]`, so that a message names a whole
/// character rather than one of its bytes.
std::size_t character_length(std::string_view text, std::size_t at) {
  // The call moves `after` past the character, so the difference is its length in bytes.
  std::size_t after = at;
  (void)os::next_utf8_character(text, after);
  return after - at;
}

/// The scanned arguments, or the scan's error: the message without "error: ".
using scan_result = os::basic_result<scanned_arguments, std::string>;

/// Reads the arguments after the invocation name; the error text of the first fault otherwise.
scan_result scan(const std::vector<std::string>& arguments) {
  scanned_arguments found;
  bool options_ended = false;
  // Element 0 is the invocation name. With an empty vector the loop does not run and nothing is
  // found.
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // An empty argument and a lone "-" count as positional. After "--" everything does, even a
    // word such as "--list".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      found.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument[1] == '-') {
      const std::string_view body = std::string_view(argument).substr(2);
      const std::size_t equals = body.find('=');
      // Without an equals sign the position is npos and the whole body is the name.
      // "--format=json" splits into "format" and "json".
      const std::string_view name = body.substr(0, equals);
      const std::optional<option_id> id = find_long_option(name);
      if (!id) return "Unrecognized option: " + quoted_name(name);
      const option_entry& entry = option_of(*id);
      if (entry.kind == option_kind::flag) {
        // Tests for the sign and not for text after it, so a flag followed by a bare "=" is
        // refused too.
        if (equals != std::string_view::npos) {
          return "Option " + quoted_name(name) + " does not take an argument";
        }
        found.record(*id, {});
      } else if (equals != std::string_view::npos) {
        // The split is at the first equals sign, so later ones stay in the value. "--format="
        // records an empty value, which output_group then refuses.
        found.record(*id, std::string(body.substr(equals + 1)));
      } else if (index + 1 < arguments.size()) {
        // Takes the next word whatever it looks like: in "--format --list" the format is "--list".
        // Moving the index keeps the loop from reading that word again.
        found.record(*id, arguments[++index]);
      } else {
        return "Argument to option " + quoted_name(name) + " missing";
      }
      continue;
    }
    // One dash may carry several flags, and the first option that takes a value ends the group.
    for (std::size_t at = 1; at < argument.size();) {
      const std::size_t length = character_length(argument, at);
      const std::string_view character = std::string_view(argument).substr(at, length);
      // Short options are single bytes. A longer character skips the lookup and is named whole in
      // the error.
      const std::optional<option_id> id =
          length == 1 ? find_short_option(argument[at]) : std::nullopt;
      if (!id) return "Unrecognized option: " + quoted_name(character);
      at += length;
      if (option_of(*id).kind == option_kind::flag) {
        found.record(*id, {});
        continue;
      }
      // The rest of the word is the value, if there is any: "-Zunstable-options" reads the same as
      // "-Z unstable-options". The break below matters, since that rest must not be read as more
      // flags.
      if (at < argument.size()) {
        found.record(*id, argument.substr(at));
      } else if (index + 1 < arguments.size()) {
        found.record(*id, arguments[++index]);
      } else {
        return "Argument to option " + quoted_name(character) + " missing";
      }
      break;
    }
  }
  return found;
}

/// The repetition check: the first option in table order, skip aside, given twice is refused.
os::status_of<std::string> first_repetition(const scanned_arguments& found) {
  for (const option_entry& entry : option_table()) {
    if (entry.kind == option_kind::repeatable_value) continue;
    // Flags are counted as well, because each occurrence records an empty value: "--list --list"
    // has two and is refused.
    if (found.values(entry.id).size() > 1) {
      const std::string name =
          entry.long_name.empty() ? std::string(1, entry.short_name) : std::string(entry.long_name);
      return "Option " + quoted_name(name) + " given more than once";
    }
  }
  return os::success();
}

// For "shuffle" and "flag" this gives: The "shuffle" flag is only accepted on the preview compiler
// with -Z unstable-options.
std::string gate_message(std::string_view name, std::string_view word) {
  return "The \"" + std::string(name) + "\" " + std::string(word) + " is only accepted on the " +
         std::string(channel_phrase) + " with -Z unstable-options";
}

/// Success, or why an option group was refused.
using group_status = os::status_of<parse_error>;

parse_error refused(std::string message) { return parse_error{std::move(message), std::nullopt}; }

/// Reads the scanned arguments group by group into the options, with the settings variables
/// they leave open. The groups are read in this order, so that of two faults the same one
/// is always reported.
class interpreter {
 public:
  interpreter(const scanned_arguments& found, const settings_reader& reader)
      : found_(found), reader_(reader) {}

  settings_result<run_options> interpret() {
    for (group_status (interpreter::*group)() :
         {&interpreter::gate_group, &interpreter::time_limit_group, &interpreter::shuffle_group,
          &interpreter::selection_group, &interpreter::thread_group, &interpreter::output_group}) {
      if (group_status read = (this->*group)(); !read) return std::move(read.failure());
    }
    return std::move(options_);
  }

 private:
  bool given(option_id id) const { return found_.given(id); }
  const std::string& value(option_id id) const { return found_.value(id); }

  /// -Z unstable-options, which the experimental options need, accepted only while
  /// DOCKET_UNSTABLE is set (to any text); and the experimental switches.
  group_status gate_group() {
    using enum option_id;
    if (given(unstable) && !reader_.read(variables::unstable)) {
      return refused("the option `Z` is only accepted on the " + std::string(channel_phrase));
    }
    if (given(unstable) && value(unstable) != "unstable-options") {
      return refused("Unrecognized option to `Z`");
    }
    gate_open_ = given(unstable);
    for (option_id gated :
         {force_run_in_process, exclude_should_panic, fail_fast, report_time, ensure_time}) {
      if (given(gated) && !gate_open_) {
        return refused(gate_message(option_of(gated).long_name, "flag"));
      }
    }
    // Stored only to be accepted: see run_options::run_in_process.
    options_.run_in_process = given(force_run_in_process);
    options_.exclude_abort_expected = given(exclude_should_panic);
    options_.fail_fast = given(fail_fast);
    return os::success();
  }

  /// --report-time and --ensure-time, with the limits of DOCKET_TIME_UNIT,
  /// DOCKET_TIME_INTEGRATION and DOCKET_TIME_DOC, read in that order, each "WARN,CRITICAL" in
  /// milliseconds; a kind whose variable is unset keeps its default. The first malformed value
  /// is refused.
  group_status time_limit_group() {
    if (!given(option_id::report_time) && !given(option_id::ensure_time)) return os::success();
    time_limits& limits = options_.limits.emplace();
    limits.fail_on_excess = given(option_id::ensure_time);
    const std::array<field_binding<time_limits>, 3> thresholds{
        bind_field(variables::time_unit, &time_limits::unit_limits),
        bind_field(variables::time_integration, &time_limits::integration_limits),
        bind_field(variables::time_doc, &time_limits::doc_limits),
    };
    return fill_fields(limits, thresholds, reader_);
  }

  /// --shuffle and --shuffle-seed, with their variables while the gate is open: without
  /// --shuffle-seed the seed is DOCKET_SHUFFLE_SEED, else, while shuffling, Bazel's
  /// TEST_RANDOM_SEED (which never turns shuffling on by itself). A value that is not a number
  /// is refused.
  group_status shuffle_group() {
    if (given(option_id::shuffle)) {
      if (!gate_open_) return refused(gate_message("shuffle", "flag"));
      options_.shuffle = true;
    } else if (gate_open_) {
      options_.shuffle = reader_.read(variables::shuffle);
    }

    if (given(option_id::shuffle_seed)) {
      if (!gate_open_) return refused(gate_message("shuffle-seed", "option"));
      const auto seed = parse_unsigned(value(option_id::shuffle_seed));
      if (!seed) {
        return refused(
            "argument for --shuffle-seed must be a number (error: " + seed.failure().reason + ")");
      }
      options_.shuffle_seed = *seed;
    } else if (gate_open_) {
      settings_result<std::optional<std::uint64_t>> seed = reader_.read(variables::shuffle_seed);
      if (seed && !*seed && options_.shuffle) seed = reader_.read(variables::bazel_random_seed);
      if (!seed) return std::move(seed.failure());
      options_.shuffle_seed = *seed;
    }
    return os::success();
  }

  /// What is listed or run and how: filters, skips, benchmarks, ignored cases, the listing and
  /// its log, and whether the cases' output is captured.
  group_status selection_group() {
    using enum option_id;
    options_.exact_filters = given(exact);
    options_.list_only = given(list);
    options_.skip_filters = found_.values(skip);
    options_.run_benchmarks = given(bench);
    options_.run_cases = !given(bench) || given(test);
    if (given(logfile)) options_.log_path = value(logfile);

    if (given(include_ignored) && given(ignored)) {
      return refused("the options --include-ignored and --ignored are mutually exclusive");
    }
    if (given(include_ignored)) options_.ignored_cases = ignored_mode::include;
    if (given(ignored)) options_.ignored_cases = ignored_mode::only;
    options_.filters = found_.positional;
    options_.no_capture =
        given(no_capture) || given(nocapture) || reader_.read(variables::no_capture);
    return os::success();
  }

  /// --test-threads.
  group_status thread_group() {
    if (!given(option_id::test_threads)) return os::success();
    const auto count = parse_unsigned(value(option_id::test_threads));
    // A word that is no number fails here with the parser's reason. "0" parses well and so needs
    // the check of its own below.
    if (!count) {
      return refused("argument for --test-threads must be a number > 0 (error: " +
                     count.failure().reason + ")");
    }
    if (*count == 0) return refused("argument for --test-threads must not be 0");
    options_.worker_threads = static_cast<std::size_t>(*count);
    return os::success();
  }

  /// How the report looks: colour, format, quiet and shown output.
  group_status output_group() {
    using enum option_id;
    if (given(colour)) {
      const std::string& text = value(colour);
      const value_word<colour_mode>* chosen = find_word(colour_words, text);
      if (!chosen) {
        return refused("argument for --color must be " + listed_words(colour_words, ", ", ", or ") +
                       " (was " + text + ")");
      }
      options_.colour = chosen->value;
    }

    if (given(format)) {
      const std::string& text = value(format);
      const value_word<report_format>* chosen = find_word(format_words, text);
      if (!chosen) {
        return refused("argument for --format must be " + listed_words(format_words, ", ", " or ") +
                       " (was " + text + ")");
      }
      if (chosen->gated && !gate_open_) return refused(gate_message(text, "format"));
      options_.format = chosen->value;
    } else if (given(quiet)) {
      options_.format = report_format::terse;
    }

    options_.show_output = given(show_output);
    return os::success();
  }

  // Both references are borrowed, so the scan result and the reader must outlive the interpreter.
  // parse_command_line uses it as a temporary within one expression.
  const scanned_arguments& found_;
  const settings_reader& reader_;
  bool gate_open_ = false;
  run_options options_;
};

}  // namespace

parsed_command_line parse_command_line(const std::vector<std::string>& arguments,
                                       const settings_reader& reader) {
  scan_result found = scan(arguments);
  if (!found) return refused(std::move(found.failure()));
  if (os::status_of<std::string> once = first_repetition(*found); !once) {
    return refused(std::move(once.failure()));
  }

  if (found->given(option_id::help)) {
    return help_request{arguments.empty() ? std::nullopt : std::optional(arguments.front())};
  }

  settings_result<run_options> interpreted = interpreter(*found, reader).interpret();
  if (!interpreted) return std::move(interpreted.failure());
  return std::move(*interpreted);
}

}  // namespace docket
