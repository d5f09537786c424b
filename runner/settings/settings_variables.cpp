/*
 * Turns the raw value of an environment variable into the typed result its row promises, or into a
 * parse_error that names the variable. settings_reader::read looks the name up and hands the
 * os::path_setting to the row's reading, which ends in one of the functions here. The readings
 * differ mainly in how they treat unset, empty and non-text values: some count them as absent,
 * others refuse them. The remaining settings_reader methods serve messages and checks that work on
 * names or plain text. Nothing is cached, so each call asks the lookup or the listing again.
 */
#include "runner/settings/settings_variables.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "os/utf8.h"
#include "runner/settings/parse_unsigned.h"

namespace docket {

namespace {

/// A value as text: absent when unset or not valid text.
std::optional<std::string> as_text(os::path_setting value) {
  // Unset, not a path and invalid UTF-8 all end up as absent, so a reading built on this cannot
  // tell them apart. One that must refuse non-text has to look at the kind itself.
  if (value.kind != os::path_setting_kind::path || !os::is_valid_utf8(value.path)) {
    return std::nullopt;
  }
  return std::move(value.path);
}

/// A millisecond count as a duration; beyond what a duration holds means "never" in practice.
std::chrono::milliseconds as_duration(std::uint64_t count) {
  static constexpr auto longest =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  // The count is capped before the cast because the duration's type is signed: with 64 bits,
  // 18446744073709551615 would otherwise become -1.
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::min(count, longest)));
}

/// Whether a value read as bytes (so that one which is not valid text is refused, never taken
/// for unset) counts as absent: unset or empty.
bool unset_or_empty(const os::path_setting& value) {
  // A value that is set but is no path gives false here, so the caller goes on to refuse it.
  return !value.is_set() || (value.kind == os::path_setting_kind::path && value.path.empty());
}

/// The refusal of a row's value, "NAME is `VALUE`, should be WHAT.", reported at `where`.
parse_error not_as_it_should_be(const variable_words& row, std::string_view value,
                                source_location where) {
  // The sentence is completed from should_be, so a row whose reading can end here needs words
  // there; rows with an empty one belong to readings that do not use this.
  return parse_error{std::string(row.name) + " is `" + std::string(value) + "`, should be " +
                         std::string(row.should_be) + ".",
                     where};
}

/// A number by the integer rule, above 0 when `positive`; absent when unset or not text.
settings_result<std::optional<std::uint64_t>> read_number(const variable_words& row,
                                                          os::path_setting set, bool positive,
                                                          source_location where) {
  const std::optional<std::string> text = as_text(std::move(set));
  if (!text) return std::optional<std::uint64_t>{};
  const auto number = parse_unsigned(*text);
  // An empty string is text but no number, so it is refused, unlike an unset variable. A `0` is
  // refused for a positive row and accepted otherwise.
  if (!number || (positive && *number == 0)) return not_as_it_should_be(row, *text, where);
  return std::optional<std::uint64_t>{*number};
}

}  // namespace

namespace readings {

word::value word::read(const variable<word>&, os::path_setting set, source_location) {
  return as_text(std::move(set));
}

flag::value flag::read(const variable<flag>&, os::path_setting set, source_location) {
  // Any other text turns the flag on, the empty string and `false` included; a value that is not
  // valid text leaves it off.
  return as_text(std::move(set)).value_or("0") != "0";
}

bytes::value bytes::read(const variable<bytes>&, os::path_setting set, source_location) {
  // No UTF-8 check is made, so a folder name in another encoding keeps its bytes.
  if (set.kind != os::path_setting_kind::path) return std::nullopt;
  return std::move(set.path);
}

number::value number::read(const variable<number>& row, os::path_setting set,
                           source_location where) {
  // Zero is allowed, as a shard index needs.
  return read_number(row, std::move(set), false, where);
}

positive_number::value positive_number::read(const variable<positive_number>& row,
                                             os::path_setting set, source_location where) {
  return read_number(row, std::move(set), true, where);
}

number_or_default::value number_or_default::read(const variable<number_or_default>&,
                                                 os::path_setting set, source_location) {
  // An absent value becomes the empty string, which does not parse, so unset, non-text and
  // malformed values all take the same way out. A `0` is a number and is passed on.
  const auto number = parse_unsigned(as_text(std::move(set)).value_or(""));
  return number ? std::optional<std::uint64_t>{*number} : std::nullopt;
}

milliseconds_pair::value milliseconds_pair::read(const variable<milliseconds_pair>& row,
                                                 os::path_setting set, source_location where) {
  const std::optional<std::string> text = as_text(std::move(set));
  if (!text) return std::optional<time_threshold>{};
  const std::string variable(row.name);
  // Splits at the first comma, so `1,2,3` gives `1` and `2,3`, and the second part is then refused
  // as no number.
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    return parse_error{"Duration variable " + variable +
                           " expected to have 2 numbers separated by comma, but got " + *text,
                       where};
  }
  std::array<std::uint64_t, 2> numbers{};
  // With the comma last, as in `5,`, the start position equals the length, for which substr gives
  // an empty string instead of throwing.
  const std::array<std::string, 2> parts{text->substr(0, comma), text->substr(comma + 1)};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_unsigned(parts[i]);
    if (!number) {
      return parse_error{"Duration value in variable " + variable +
                             " is expected to be a number, but got " + parts[i],
                         where};
    }
    numbers[i] = *number;
  }
  // Equal limits pass. The raw counts are compared before as_duration caps them, since two counts
  // above the cap would come out equal and hide a wrong order.
  if (numbers[0] > numbers[1]) {
    return parse_error{"Test execution warn time should be less or equal to the critical time",
                       where};
  }
  return std::optional<time_threshold>{
      time_threshold{as_duration(numbers[0]), as_duration(numbers[1])}};
}

path::value path::read(const variable<path>& row, os::path_setting set, source_location where) {
  // Must come before the value is moved out below. It catches the empty value and the one that is
  // no path, so what passes both checks is a usable path.
  if (std::optional<std::string> refusal =
          os::path_variable_refusal(row.name, set, row.should_be)) {
    return parse_error{std::move(*refusal), where};
  }
  if (!set.is_set()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(set.path)};
}

bit::value bit::read(const variable<bit>& row, os::path_setting set, source_location where) {
  // Read as bytes so that a value which is not valid text is refused, never taken for unset.
  if (!set.is_set()) return false;
  if (set.kind == os::path_setting_kind::path && set.path == "1") return true;
  if (set.kind == os::path_setting_kind::path && set.path == "0") return false;
  return not_as_it_should_be(row, set.path, where);
}

seconds::value seconds::read(const variable<seconds>& row, os::path_setting set,
                             source_location where) {
  if (unset_or_empty(set)) return std::optional<std::uint64_t>{};
  const auto number = parse_unsigned(set.path);
  // The kind is checked as well as the number, so a value that is not text is refused here,
  // whereas positive_number takes it for unset.
  if (set.kind != os::path_setting_kind::path || !number || *number == 0) {
    return not_as_it_should_be(row, set.path, where);
  }
  return std::optional<std::uint64_t>{*number};
}

settings_result<std::optional<std::string>> one_of(std::span<const std::string_view> words,
                                                   const variable_words& row, os::path_setting set,
                                                   source_location where) {
  if (unset_or_empty(set)) return std::optional<std::string>{};
  // The match is exact and letter case counts, so for DOCKET_FLAKY `pass` is taken and `PASS` is
  // refused.
  if (set.kind == os::path_setting_kind::path &&
      std::find(words.begin(), words.end(), set.path) != words.end()) {
    return std::optional<std::string>{std::move(set.path)};
  }
  return not_as_it_should_be(row, set.path, where);
}

}  // namespace readings

std::optional<std::string> settings_reader::text(const variable_words& row) const {
  return as_text(lookup_(row.name));
}

std::optional<parse_error> settings_reader::name_slip(std::span<const table_names> tables,
                                                      source_location where) const {
  // Kept in a local until the message is built, because the name and value are copied from the
  // entry the slip refers to.
  const std::vector<os::environment_variable> set = listing_();
  // The type is qualified because inside this class the plain name means the member function.
  const std::optional<docket::name_slip> slip = find_name_slip(set, tables);
  if (!slip) return std::nullopt;
  return parse_error{slip->set->name + " is `" + slip->set->value + "`, should be spelled " +
                         std::string(slip->meant) + ", the name that is read.",
                     where};
}

std::vector<std::string> settings_reader::names_starting_with(std::string_view prefix) const {
  std::vector<std::string> names;
  for (os::environment_variable& set : listing_()) {
    // The strict comparison leaves out a name equal to the prefix: for `DOCKET_`, a variable
    // called `DOCKET_` is skipped and `DOCKET_X` is kept.
    if (set.name.size() > prefix.size() && set.name.starts_with(prefix)) {
      names.push_back(std::move(set.name));
    }
  }
  return names;
}

}  // namespace docket
