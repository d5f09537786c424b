// The shard variables and the round-robin deal.

#include "runner/shards.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "runner/abort.h"
#include "runner/command_line.h"

namespace docket {

namespace {

/// The names of one pair of shard variables.
struct shard_variables {
  std::string_view count;
  std::string_view index;
};

constexpr shard_variables own_variables{"DOCKET_TOTAL_SHARDS", "DOCKET_SHARD_INDEX"};
constexpr shard_variables bazel_variables{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"};

/// The value of an integer variable; one that is not an integer aborts.
std::uint64_t integer_variable(std::string_view name, const std::string& text,
                               std::string_view should_be) {
  const auto number = parse_unsigned(text);
  if (const std::uint64_t* value = std::get_if<std::uint64_t>(&number)) return *value;
  abort_case(std::string(name) + " is `" + text + "`, should be " + std::string(should_be) + ".");
}

std::optional<shard> read_pair(const shard_variables& names, const os::variable_lookup& lookup) {
  const std::optional<std::string> count_text = lookup(names.count);
  const std::optional<std::string> index_text = lookup(names.index);
  if (!count_text && !index_text) return std::nullopt;
  if (!count_text || !index_text) {
    const std::string_view set = count_text ? names.count : names.index;
    const std::string_view missing = count_text ? names.index : names.count;
    abort_case(std::string(set) + " is set but " + std::string(missing) +
               " is not; set both or neither.");
  }
  const std::uint64_t count = integer_variable(names.count, *count_text, "a positive integer");
  if (count == 0) {
    abort_case(std::string(names.count) + " is `" + *count_text +
               "`, should be a positive integer.");
  }
  const std::uint64_t index = integer_variable(names.index, *index_text, "a non-negative integer");
  if (index >= count) {
    abort_case(std::string(names.index) + " is `" + *index_text + "`, should be below " +
               std::string(names.count) + " (" + std::to_string(count) + ").");
  }
  return shard{static_cast<std::size_t>(index), static_cast<std::size_t>(count)};
}

}  // namespace

std::optional<shard> shard_setting(const os::variable_lookup& lookup) {
  if (lookup(own_variables.count) || lookup(own_variables.index)) {
    return read_pair(own_variables, lookup);
  }
  return read_pair(bazel_variables, lookup);
}

void keep_shard(std::vector<case_record>& selected, const std::optional<shard>& part) {
  if (!part) return;
  std::vector<case_record> kept;
  kept.reserve(selected.size() / part->count + 1);
  for (std::size_t position = part->index; position < selected.size(); position += part->count) {
    kept.push_back(selected[position]);
  }
  selected = std::move(kept);
}

}  // namespace docket
