// The shard variables.

#include "runner/settings/shards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace docket {

namespace {

/// One pair of shard variables.
struct shard_variables {
  // These are references, so a pair only names two of the settings variables and copies neither.
  const settings_variable& count;
  const settings_variable& index;
};

const shard_variables own_variables{variables::total_shards, variables::shard_index};
const shard_variables bazel_variables{variables::bazel_total_shards, variables::bazel_shard_index};

settings_result<std::optional<shard>> read_pair(const shard_variables& names,
                                                const settings_reader& reader) {
  // The raw texts are kept beside the parsed numbers because the refusals below quote the value as
  // it was given.
  const std::optional<std::string> count_text = reader.word(names.count);
  const std::optional<std::string> index_text = reader.word(names.index);
  // With both absent the result is a success holding no shard, which callers must tell apart from
  // a refusal.
  if (!count_text && !index_text) return std::optional<shard>{};
  if (!count_text || !index_text) {
    const std::string_view set = count_text ? names.count.name : names.index.name;
    const std::string_view missing = count_text ? names.index.name : names.count.name;
    return parse_error{
        std::string(set) + " is set but " + std::string(missing) + " is not; set both or neither.",
        source_location::current()};
  }
  // The double dereference below goes through the result and then the optional, so it relies on
  // number() filling the optional whenever word() found a text.
  settings_result<std::optional<std::uint64_t>> count = reader.number(names.count);
  if (!count) return std::move(count.failure());
  // Zero must be refused here: keep_shard advances by the count, so a count of zero would leave it
  // on the same entry forever.
  if (**count == 0) return not_as_it_should_be(names.count, *count_text);
  settings_result<std::optional<std::uint64_t>> index = reader.number(names.index);
  if (!index) return std::move(index.failure());
  // Indexes start at zero, so with a count of 3 an index of 2 is accepted and 3 is refused.
  if (**index >= **count) {
    return parse_error{std::string(names.index.name) + " is `" + *index_text +
                           "`, should be below " + std::string(names.count.name) + " (" +
                           std::to_string(**count) + ").",
                       source_location::current()};
  }
  return std::optional<shard>{
      shard{static_cast<std::size_t>(**index), static_cast<std::size_t>(**count)}};
}

}  // namespace

settings_result<std::optional<shard>> shard_setting(const settings_reader& reader) {
  // One variable of the own pair is enough to choose that pair. A half-set own pair is therefore
  // refused by read_pair even when the other pair is complete.
  if (reader.word(own_variables.count) || reader.word(own_variables.index)) {
    return read_pair(own_variables, reader);
  }
  return read_pair(bazel_variables, reader);
}

}  // namespace docket
