#include "runner/settings/settings_variables.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "os/utf8.h"
#include "runner/settings/parse_unsigned.h"

namespace docket {

namespace {

/// A value as text: absent when unset or not valid text.
std::optional<std::string> as_text(os::path_setting value) {
  if (value.kind != os::path_setting_kind::path || !os::is_valid_utf8(value.path)) {
    return std::nullopt;
  }
  return std::move(value.path);
}

/// A millisecond count as a duration; beyond what a duration holds means "never" in practice.
std::chrono::milliseconds as_duration(std::uint64_t count) {
  static constexpr auto longest =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::min(count, longest)));
}

/// Whether a value read as bytes (so that one which is not valid text is refused, never taken
/// for unset) counts as absent: unset or empty.
bool unset_or_empty(const os::path_setting& value) {
  return !value.is_set() || (value.kind == os::path_setting_kind::path && value.path.empty());
}

/// The refusal of a row's value, "NAME is `VALUE`, should be WHAT.", reported at `where`.
parse_error not_as_it_should_be(const settings_variable& row, std::string_view value,
                                source_location where) {
  return parse_error{std::string(row.name) + " is `" + std::string(value) + "`, should be " +
                         std::string(row.should_be) + ".",
                     where};
}

/// Whether two names are the same ignoring the letter case of ASCII letters.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<parse_error> settings_reader::near_miss(source_location where) const {
  for (const os::environment_variable& set : listing_()) {
    // Both families' prefixes are seven letters long.
    const std::string_view family = std::string_view(set.name).substr(0, 7);
    if (!same_ignoring_case(family, "DOCKET_") && !same_ignoring_case(family, "INTAKE_")) continue;
    for (const settings_variable& known : table_) {
      if (!os::same_variable_name(set.name, known.name) &&
          same_ignoring_case(set.name, known.name)) {
        return parse_error{set.name + " is `" + set.value + "`, should be spelled " +
                               std::string(known.name) + ", the name that is read.",
                           where};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> settings_reader::names_starting_with(std::string_view prefix) const {
  std::vector<std::string> names;
  for (os::environment_variable& set : listing_()) {
    if (set.name.size() > prefix.size() && set.name.starts_with(prefix)) {
      names.push_back(std::move(set.name));
    }
  }
  return names;
}

const settings_variable& settings_reader::row(row_key key) const {
  if (key.table.data() != table_.data() || key.index >= table_.size()) {
    throw std::logic_error("a read of a variable that is no row of the reader's table");
  }
  return table_[key.index];
}

const settings_variable& settings_reader::row_read_as(row_key key, value_reading reading) const {
  const settings_variable& found = row(key);
  if (found.reading != reading) {
    throw std::logic_error(std::string(found.name) + " is read in a way its row does not say");
  }
  return found;
}

std::optional<std::string> settings_reader::text(row_key key) const {
  return as_text(lookup_(row(key).name));
}

std::optional<std::string> settings_reader::word(row_key key) const {
  return as_text(lookup_(row_read_as(key, value_reading::word).name));
}

bool settings_reader::flag(row_key key) const {
  return as_text(lookup_(row_read_as(key, value_reading::flag).name)).value_or("0") != "0";
}

std::optional<std::string> settings_reader::bytes(row_key key) const {
  os::path_setting value = lookup_(row_read_as(key, value_reading::bytes).name);
  if (value.kind != os::path_setting_kind::path) return std::nullopt;
  return std::move(value.path);
}

settings_result<std::optional<std::uint64_t>> settings_reader::number(row_key key,
                                                                      source_location where) const {
  const settings_variable& read = row(key);
  if (read.reading != value_reading::positive_number) {
    (void)row_read_as(key, value_reading::number);
  }
  const std::optional<std::string> text = as_text(lookup_(read.name));
  if (!text) return std::optional<std::uint64_t>{};
  const auto number = parse_unsigned(*text);
  if (!number || (read.reading == value_reading::positive_number && *number == 0)) {
    return not_as_it_should_be(read, *text, where);
  }
  return std::optional<std::uint64_t>{*number};
}

std::optional<std::uint64_t> settings_reader::number_if_any(row_key key) const {
  const std::optional<std::string> text =
      as_text(lookup_(row_read_as(key, value_reading::number_or_default).name));
  const auto number = parse_unsigned(text.value_or(""));
  return number ? std::optional<std::uint64_t>{*number} : std::nullopt;
}

settings_result<std::optional<time_threshold>> settings_reader::milliseconds(
    row_key key, source_location where) const {
  const settings_variable& read = row_read_as(key, value_reading::milliseconds_pair);
  const std::optional<std::string> text = as_text(lookup_(read.name));
  if (!text) return std::optional<time_threshold>{};
  const std::string variable(read.name);
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    return parse_error{"Duration variable " + variable +
                           " expected to have 2 numbers separated by comma, but got " + *text,
                       where};
  }
  std::array<std::uint64_t, 2> numbers{};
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
  if (numbers[0] > numbers[1]) {
    return parse_error{"Test execution warn time should be less or equal to the critical time",
                       where};
  }
  return std::optional<time_threshold>{
      time_threshold{as_duration(numbers[0]), as_duration(numbers[1])}};
}

settings_result<std::optional<std::string>> settings_reader::path(row_key key,
                                                                  source_location where) const {
  const settings_variable& read = row_read_as(key, value_reading::path);
  os::path_setting value = lookup_(read.name);
  if (std::optional<std::string> refusal =
          os::path_variable_refusal(read.name, value, read.should_be)) {
    return parse_error{std::move(*refusal), where};
  }
  if (!value.is_set()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(value.path)};
}

settings_result<bool> settings_reader::bit(row_key key, source_location where) const {
  const settings_variable& read = row_read_as(key, value_reading::bit);
  // Read as bytes so that a value which is not valid text is refused, never taken for unset.
  const os::path_setting value = lookup_(read.name);
  if (!value.is_set()) return false;
  if (value.kind == os::path_setting_kind::path && value.path == "1") return true;
  if (value.kind == os::path_setting_kind::path && value.path == "0") return false;
  return not_as_it_should_be(read, value.path, where);
}

settings_result<std::optional<std::uint64_t>> settings_reader::seconds(
    row_key key, source_location where) const {
  const settings_variable& read = row_read_as(key, value_reading::seconds);
  const os::path_setting value = lookup_(read.name);
  if (unset_or_empty(value)) return std::optional<std::uint64_t>{};
  const auto number = parse_unsigned(value.path);
  if (value.kind != os::path_setting_kind::path || !number || *number == 0) {
    return not_as_it_should_be(read, value.path, where);
  }
  return std::optional<std::uint64_t>{*number};
}

settings_result<std::optional<std::string>> settings_reader::choice(
    row_key key, std::span<const std::string_view> words, source_location where) const {
  const settings_variable& read = row_read_as(key, value_reading::choice);
  os::path_setting value = lookup_(read.name);
  if (unset_or_empty(value)) return std::optional<std::string>{};
  if (value.kind == os::path_setting_kind::path &&
      std::find(words.begin(), words.end(), value.path) != words.end()) {
    return std::optional<std::string>{std::move(value.path)};
  }
  return not_as_it_should_be(read, value.path, where);
}

}  // namespace docket
