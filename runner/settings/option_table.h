#pragma once
// The options the runner's command line knows: names, kinds, hints and help texts.
// The parser and the help layout both read this one table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/records/options.h"

namespace docket {

/// How an option takes values.
enum class option_kind { flag, value, repeatable_value };

/// Every option, in table order (the order of the help rows and of the repetition check).
enum class option_id : std::size_t {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  colour,
  format,
  show_output,
  unstable,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture,
};

inline constexpr std::size_t option_count = 24;

/// One option of the command line. A help text of several lines holds line breaks, and
/// every line after the first starts with twelve spaces that the help layout drops.
struct option_entry {
  option_id id;
  char short_name;             ///< '\0': none
  std::string_view long_name;  ///< empty: none
  option_kind kind;
  std::string_view hint;  ///< value options only
  std::string_view help;
  bool listed;  ///< shown in the help
};

/// The 24 options in table order; entry i has id i. The hints and help texts of --color and
/// --format are made from their words.
const std::array<option_entry, option_count>& option_table();

/// The option with this long name (matched whole, case-sensitive).
std::optional<option_id> find_long_option(std::string_view name);

/// The option with this short name.
std::optional<option_id> find_short_option(char name);

/// The table entry of an option.
const option_entry& option_of(option_id id);

/// One word that an option's value may be: its spelling, what it chooses, whether only an open
/// unstable gate (-Z unstable-options) lets it through, and its line in the option's help.
template <class Value>
struct value_word {
  std::string_view word;
  Value value;
  bool gated;
  std::string_view meaning;
};

/// The words of --color, each spelled here alone: the parser, the option's hint, its help and
/// its refusal all read them.
inline constexpr std::array<value_word<colour_mode>, 3> colour_words{{
    {"auto", colour_mode::auto_detect, false,
     "colorize if stdout is a tty and tests are run on serially (default);"},
    {"always", colour_mode::always, false, "always colorize output;"},
    {"never", colour_mode::never, false, "never colorize output;"},
}};

/// The words of --format, as colour_words are for --color.
inline constexpr std::array<value_word<report_format>, 4> format_words{{
    {"pretty", report_format::pretty, false, "Print verbose output;"},
    {"terse", report_format::terse, false, "Display one character per test;"},
    {"json", report_format::json, true, "Output a json document;"},
    {"junit", report_format::junit, true, "Output a JUnit document"},
}};

/// The entry of `words` spelled `text` (matched whole, case-sensitive), or nothing.
template <class Value, std::size_t count>
const value_word<Value>* find_word(const std::array<value_word<Value>, count>& words,
                                   std::string_view text) {
  for (const value_word<Value>& entry : words) {
    if (entry.word == text) return &entry;
  }
  return nullptr;
}

/// The words one after another, `between` each two and `before_last` before the last one
/// ("auto|always|never" with "|" twice; "auto, always, or never").
template <class Value, std::size_t count>
std::string listed_words(const std::array<value_word<Value>, count>& words,
                         std::string_view between, std::string_view before_last) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? before_last : between;
    text += words[i].word;
  }
  return text;
}

}  // namespace docket
