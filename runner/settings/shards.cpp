/*
 * Works out this process's shard from two environment variables, one pair taking precedence over
 * the other. The raw text of the variables decides which pair applies and whether it is complete;
 * the typed reads come afterwards and decide whether the values are valid. A refusal travels back
 * as a failure, while an absent pair is a success that holds nothing.
 */
#include "runner/settings/shards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace docket {

namespace {

/// The shard that one pair of variables, the count's and the index's, names.
settings_result<std::optional<shard>> read_pair(
    const variable<readings::positive_number>& count_row,
    const variable<readings::number>& index_row, const settings_reader& reader) {
  const std::optional<std::string> count_text = reader.text(count_row);
  const std::optional<std::string> index_text = reader.text(index_row);
  const bool count_set = count_text.has_value();
  if (!count_set && !index_text) return std::optional<shard>{};
  if (!count_set || !index_text) {
    const std::string_view set = count_set ? count_row.name : index_row.name;
    const std::string_view missing = count_set ? index_row.name : count_row.name;
    return parse_error{
        std::string(set) + " is set but " + std::string(missing) + " is not; set both or neither.",
        source_location::current()};
  }
  // The count is read first, so when both values are bad the refusal names the count.
  settings_result<std::optional<std::uint64_t>> count = reader.read(count_row);
  if (!count) return std::move(count.failure());
  settings_result<std::optional<std::uint64_t>> index = reader.read(index_row);
  if (!index) return std::move(index.failure());
  // Indexes start at zero: with a count of 3, indexes 0 to 2 pass and 3 is refused.
  if (**index >= **count) {
    return parse_error{std::string(index_row.name) + " is `" + *index_text + "`, should be below " +
                           std::string(count_row.name) + " (" + std::to_string(**count) + ").",
                       source_location::current()};
  }
  return std::optional<shard>{
      shard{static_cast<std::size_t>(**index), static_cast<std::size_t>(**count)}};
}

}  // namespace

settings_result<std::optional<shard>> shard_setting(const settings_reader& reader) {
  // One variable of this pair is enough to choose it, so a half-set pair is refused even when the
  // other pair is complete.
  if (reader.text(variables::total_shards) || reader.text(variables::shard_index)) {
    return read_pair(variables::total_shards, variables::shard_index, reader);
  }
  return read_pair(variables::bazel_total_shards, variables::bazel_shard_index, reader);
}

}  // namespace docket
