#include "runner/settings/shards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace docket {

namespace {

/// One pair of shard variables.
struct shard_variables {
  runner_variable count;
  runner_variable index;
};

const shard_variables own_variables{variables::total_shards, variables::shard_index};
const shard_variables bazel_variables{variables::bazel_total_shards, variables::bazel_shard_index};

settings_result<std::optional<shard>> read_pair(const shard_variables& names,
                                                const settings_reader& reader) {
  const std::optional<std::string> count_text = reader.text(names.count);
  const std::optional<std::string> index_text = reader.text(names.index);
  const bool count_set = count_text.has_value();
  if (!count_set && !index_text) return std::optional<shard>{};
  if (!count_set || !index_text) {
    const std::string_view set = name_of(count_set ? names.count : names.index);
    const std::string_view missing = name_of(count_set ? names.index : names.count);
    return parse_error{
        std::string(set) + " is set but " + std::string(missing) + " is not; set both or neither.",
        source_location::current()};
  }
  settings_result<std::optional<std::uint64_t>> count = reader.number(names.count);
  if (!count) return std::move(count.failure());
  settings_result<std::optional<std::uint64_t>> index = reader.number(names.index);
  if (!index) return std::move(index.failure());
  if (**index >= **count) {
    return parse_error{std::string(name_of(names.index)) + " is `" + *index_text +
                           "`, should be below " + std::string(name_of(names.count)) + " (" +
                           std::to_string(**count) + ").",
                       source_location::current()};
  }
  return std::optional<shard>{
      shard{static_cast<std::size_t>(**index), static_cast<std::size_t>(**count)}};
}

}  // namespace

settings_result<std::optional<shard>> shard_setting(const settings_reader& reader) {
  if (reader.text(own_variables.count) || reader.text(own_variables.index)) {
    return read_pair(own_variables, reader);
  }
  return read_pair(bazel_variables, reader);
}

}  // namespace docket
