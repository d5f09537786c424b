// The shard variables and the round-robin deal.

#include "runner/shards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "runner/parse_unsigned.h"

namespace docket {

namespace {

/// The names of one pair of shard variables.
struct shard_variables {
  std::string_view count;
  std::string_view index;
};

constexpr shard_variables own_variables{"DOCKET_TOTAL_SHARDS", "DOCKET_SHARD_INDEX"};
constexpr shard_variables bazel_variables{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"};

/// The refusal of a shard variable, reported at the place that calls this.
parse_error refusal(std::string message, source_location where = source_location::current()) {
  return parse_error{std::move(message), where};
}

/// The refusal of a value that is not what `should_be` says.
parse_error not_a(std::string_view name, const std::string& text, std::string_view should_be,
                  source_location where = source_location::current()) {
  // Forwarding `where` keeps the reported place at the caller of not_a; left out, it would point
  // here.
  return refusal(
      std::string(name) + " is `" + text + "`, should be " + std::string(should_be) + ".", where);
}

settings_result<std::optional<shard>> read_pair(const shard_variables& names,
                                                const os::variable_lookup& lookup) {
  const std::optional<std::string> count_text = lookup(names.count);
  const std::optional<std::string> index_text = lookup(names.index);
  // Neither variable set is a success holding an empty optional, so an unsharded run is no error.
  if (!count_text && !index_text) return std::optional<shard>{};
  if (!count_text || !index_text) {
    const std::string_view set = count_text ? names.count : names.index;
    const std::string_view missing = count_text ? names.index : names.count;
    return refusal(std::string(set) + " is set but " + std::string(missing) +
                   " is not; set both or neither.");
  }
  // The count is checked before the index because it is the upper bound of the index. A zero count
  // must stop here: keep_shard divides by the count and advances by it.
  const auto count = parse_unsigned(*count_text);
  if (!count || *count == 0) return not_a(names.count, *count_text, "a positive integer");
  const auto index = parse_unsigned(*index_text);
  if (!index) return not_a(names.index, *index_text, "a non-negative integer");
  // Indexes start at 0, so with a count of 3 the last valid one is 2. Index 3 would make
  // keep_shard start at position 3, which shard 0 also runs.
  if (*index >= *count) {
    return refusal(std::string(names.index) + " is `" + *index_text + "`, should be below " +
                   std::string(names.count) + " (" + std::to_string(*count) + ").");
  }
  return std::optional<shard>{
      shard{static_cast<std::size_t>(*index), static_cast<std::size_t>(*count)}};
}

}  // namespace

settings_result<std::optional<shard>> shard_setting(const os::variable_lookup& lookup) {
  // One own variable is enough to commit to the own pair. With DOCKET_SHARD_INDEX alone set,
  // read_pair refuses the half pair even if both TEST_ variables are set, so the two pairs never
  // mix.
  if (lookup(own_variables.count) || lookup(own_variables.index)) {
    return read_pair(own_variables, lookup);
  }
  return read_pair(bazel_variables, lookup);
}

}  // namespace docket
