/*
 * Turns the argument list into run_options, a help request or the text of the first fault. The
 * work goes in stages: scan() sorts the arguments into values per option and positionals,
 * first_repetition() rejects doubled options, and interpret() checks values and combinations and
 * fills the options. Each stage relies on the one before it, and the order also decides which
 * fault is reported when there are several. Settings variables are read through the context's
 * lookup during interpretation, mostly where the command line left a choice open.
 */
#include "runner/command_line.h"

#include <array>
#include <limits>
#include <utility>

#include "os/standard_streams.h"
#include "os/utf8.h"
#include "runner/environment_settings.h"
#include "runner/option_table.h"
#include "runner/usage.h"

namespace docket {
namespace {

constexpr std::string_view channel_phrase = "preview compiler";

/// What the scan found: for each option, every value it was given (a flag records an
/// empty value per occurrence), and the positional arguments.
struct scanned_arguments {
  // Indexed by the numeric value of option_id, so each id must stay below option_count.
  std::array<std::vector<std::string>, option_count> occurrences;
  std::vector<std::string> positional;

  bool given(option_id id) const { return !occurrences[static_cast<std::size_t>(id)].empty(); }
  const std::vector<std::string>& values(option_id id) const {
    return occurrences[static_cast<std::size_t>(id)];
  }
  // Call only when given(id) holds, as front() needs a non-empty list. Once first_repetition() has
  // passed, this is the sole value of an option that may not repeat.
  const std::string& value(option_id id) const { return values(id).front(); }
  void record(option_id id, std::string value) {
    occurrences[static_cast<std::size_t>(id)].push_back(std::move(value));
  }
};

std::string quoted_name(std::string_view name) { return "'" + std::string(name) + "'"; }

/// The length of the character that starts at `text[at]`, so that a message names a whole
/// character rather than one of its bytes.
std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t after = at;
  (void)os::next_utf8_character(text, after);
  return after - at;
}

/// Reads the arguments after the invocation name; returns the error text of the first fault.
std::optional<std::string> scan(const std::vector<std::string>& arguments,
                                scanned_arguments& found) {
  bool options_ended = false;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // An empty argument and a lone "-" are shorter than two characters and so count as positional.
    // After "--" everything does, even text that starts with a dash.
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
      // Without an equals sign the position is npos and the name is the whole body.
      // `--format=json` splits into "format" and "json", while `--format=` gives an empty value
      // rather than a missing one.
      const std::string_view name = body.substr(0, equals);
      const std::optional<option_id> id = find_long_option(name);
      if (!id) return "Unrecognized option: " + quoted_name(name);
      const option_entry& entry = option_of(*id);
      if (entry.kind == option_kind::flag) {
        if (equals != std::string_view::npos) {
          return "Option " + quoted_name(name) + " does not take an argument";
        }
        found.record(*id, {});
      } else if (equals != std::string_view::npos) {
        found.record(*id, std::string(body.substr(equals + 1)));
      } else if (index + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, even "--" or another option's name.
        // Advancing the index keeps the loop from reading it a second time.
        found.record(*id, arguments[++index]);
      } else {
        return "Argument to option " + quoted_name(name) + " missing";
      }
      continue;
    }
    // One dash may carry several flags in a row. The first option that needs a value ends the
    // group: it takes the rest of the argument, as in `-Zunstable-options`, or else the next
    // argument, as in `-Z unstable-options`.
    for (std::size_t at = 1; at < argument.size();) {
      const std::size_t length = character_length(argument, at);
      const std::string_view character = std::string_view(argument).substr(at, length);
      // A character of several bytes skips the lookup, which would see only its first byte.
      const std::optional<option_id> id =
          length == 1 ? find_short_option(argument[at]) : std::nullopt;
      if (!id) return "Unrecognized option: " + quoted_name(character);
      at += length;
      if (option_of(*id).kind == option_kind::flag) {
        found.record(*id, {});
        continue;
      }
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
  return std::nullopt;
}

/// The repetition check: the first option in table order, skip aside, given twice.
std::optional<std::string> first_repetition(const scanned_arguments& found) {
  // With two options repeated, the one named is the earlier in the table, not the earlier on the
  // command line.
  for (const option_entry& entry : option_table()) {
    if (entry.kind == option_kind::repeatable_value) continue;
    if (found.values(entry.id).size() > 1) {
      const std::string name =
          entry.long_name.empty() ? std::string(1, entry.short_name) : std::string(entry.long_name);
      return "Option " + quoted_name(name) + " given more than once";
    }
  }
  return std::nullopt;
}

std::string gate_message(std::string_view name, std::string_view word) {
  return "The \"" + std::string(name) + "\" " + std::string(word) + " is only accepted on the " +
         std::string(channel_phrase) + " with -Z unstable-options";
}

void write_to(const parse_context& context, std::string_view text) {
  if (context.write_output) {
    context.write_output(text);
  } else {
    // A failed write has no one to tell: after the help the process ends, and a run reports
    // its own write failures later.
    (void)os::write_standard_output(text);
  }
}

/// The options the scanned arguments ask for, with the settings variables they leave open;
/// the text of the first fault otherwise.
std::variant<run_options, std::string> interpret(const scanned_arguments& found,
                                                 const parse_context& context) {
  using enum option_id;
  run_options options;

  // Settled before the other options because the checks below, and the reading of the shuffle
  // variables, depend on it.
  bool gate_open = false;
  if (found.given(unstable)) {
    if (!unstable_options_allowed(context.lookup)) {
      return "the option `Z` is only accepted on the " + std::string(channel_phrase);
    }
    if (found.value(unstable) != "unstable-options")
      return std::string("Unrecognized option to `Z`");
    gate_open = true;
  }

  // When several gated flags are given without the gate, the message names the first in this list.
  for (option_id gated :
       {force_run_in_process, exclude_should_panic, fail_fast, report_time, ensure_time}) {
    if (found.given(gated) && !gate_open) return gate_message(option_of(gated).long_name, "flag");
  }
  options.run_in_process = found.given(force_run_in_process);
  options.exclude_abort_expected = found.given(exclude_should_panic);
  options.fail_fast = found.given(fail_fast);

  if (found.given(report_time) || found.given(ensure_time)) {
    options.limits = time_limit_settings(found.given(ensure_time), context.lookup);
  }

  if (found.given(shuffle)) {
    if (!gate_open) return gate_message("shuffle", "flag");
    options.shuffle = true;
  } else if (gate_open) {
    // The variable is consulted only when the flag is absent and the gate is open; with the gate
    // closed it has no effect and raises no error.
    options.shuffle = shuffle_setting(context.lookup);
  }

  if (found.given(shuffle_seed)) {
    if (!gate_open) return gate_message("shuffle-seed", "option");
    auto seed = parse_unsigned(found.value(shuffle_seed));
    if (auto* error = std::get_if<std::string>(&seed)) {
      return "argument for --shuffle-seed must be a number (error: " + *error + ")";
    }
    options.shuffle_seed = std::get<std::uint64_t>(seed);
  } else if (gate_open) {
    options.shuffle_seed = shuffle_seed_setting(context.lookup);
  }

  options.exact_filters = found.given(exact);
  options.list_only = found.given(list);
  options.skip_filters = found.values(skip);
  options.run_benchmarks = found.given(bench);
  // Cases are left out only when `bench` is given without `test`: neither flag runs cases alone,
  // and both flags run cases and benchmarks.
  options.run_cases = !found.given(bench) || found.given(test);
  if (found.given(logfile)) options.log_path = found.value(logfile);

  if (found.given(include_ignored) && found.given(ignored)) {
    return std::string("the options --include-ignored and --ignored are mutually exclusive");
  }
  if (found.given(include_ignored)) {
    options.ignored_cases = ignored_mode::include;
  } else if (found.given(ignored)) {
    options.ignored_cases = ignored_mode::only;
  }

  options.filters = found.positional;

  options.no_capture =
      found.given(no_capture) || found.given(nocapture) || no_capture_setting(context.lookup);

  if (found.given(test_threads)) {
    auto count = parse_unsigned(found.value(test_threads));
    if (auto* error = std::get_if<std::string>(&count)) {
      return "argument for --test-threads must be a number > 0 (error: " + *error + ")";
    }
    const std::uint64_t threads = std::get<std::uint64_t>(count);
    // Zero parses as a valid number, so it needs a check and a message of its own.
    if (threads == 0) return std::string("argument for --test-threads must not be 0");
    options.worker_threads = static_cast<std::size_t>(threads);
  }

  if (found.given(color)) {
    const std::string& text = found.value(color);
    if (text == "auto") {
      options.color = color_mode::auto_detect;
    } else if (text == "always") {
      options.color = color_mode::always;
    } else if (text == "never") {
      options.color = color_mode::never;
    } else {
      return "argument for --color must be auto, always, or never (was " + text + ")";
    }
  }

  if (found.given(format)) {
    const std::string& text = found.value(format);
    if (text == "pretty") {
      options.format = report_format::pretty;
    } else if (text == "terse") {
      options.format = report_format::terse;
    } else if (text == "json" || text == "junit") {
      // The gate is checked after the name is recognised, so an unknown format gets the list of
      // formats and not the gate message.
      if (!gate_open) return gate_message(text, "format");
      options.format = text == "json" ? report_format::json : report_format::junit;
    } else {
      return "argument for --format must be pretty, terse, json or junit (was " + text + ")";
    }
  } else if (found.given(quiet)) {
    options.format = report_format::terse;
  }

  options.show_output = found.given(show_output);
  return options;
}

}  // namespace

// Accepts decimal digits with at most one leading '+', and returns either the number or the error
// text. Empty text has its own message, while a lone "+" or a "-1" is an invalid digit.
std::variant<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::string("invalid digit found in string");
  // Checking all the digits first means that text both too long and malformed is reported as
  // malformed.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string("invalid digit found in string");
  }
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. At value
    // 1844674407370955161 a final digit 5 passes, giving exactly the maximum, but for 6 the
    // quotient drops to 1844674407370955160 and the number is refused.
    if (value > (max - digit) / 10) return std::string("number too large to fit in target type");
    value = value * 10 + digit;
  }
  return value;
}

parse_outcome parse_command_line(const std::vector<std::string>& arguments,
                                 const parse_context& context) {
  scanned_arguments found;
  if (std::optional<std::string> error = scan(arguments, found)) return parse_error{*error};
  if (std::optional<std::string> error = first_repetition(found)) return parse_error{*error};

  // Help comes before interpretation, so it is still printed beside a bad option value or a closed
  // gate. An unknown or repeated option has already been refused by then.
  if (found.given(option_id::help)) {
    std::optional<std::string_view> invocation;
    // The list may be empty, without even an invocation name; scan() then finds nothing, and the
    // usage text is asked for without a name.
    if (!arguments.empty()) invocation = arguments.front();
    write_to(context, usage_text(invocation));
    return help_request{};
  }

  auto interpreted = interpret(found, context);
  if (auto* error = std::get_if<std::string>(&interpreted)) return parse_error{std::move(*error)};
  // Written only once interpretation has succeeded, so a refused command line returns its error
  // without this warning.
  if (found.given(option_id::logfile)) write_to(context, "warning: `--logfile` is deprecated");
  return std::get<run_options>(std::move(interpreted));
}

}  // namespace docket
