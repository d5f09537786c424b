#pragma once
// The options the runner's command line knows: names, kinds, hints and help texts.
// The parser and the help layout both read this one table.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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

/// The 24 options in table order; entry i has id i.
const std::array<option_entry, option_count>& option_table();

/// The option with this long name (matched whole, case-sensitive).
std::optional<option_id> find_long_option(std::string_view name);

/// The option with this short name.
std::optional<option_id> find_short_option(char name);

/// The table entry of an option.
const option_entry& option_of(option_id id);

}  // namespace docket
