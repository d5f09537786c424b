#pragma once
// Splitting the selected cases across processes or machines: shard I of N runs every N-th case.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "runner/parse_error.h"

namespace docket {

/// One shard of a split run: `index` counts from 0 and is below `count`.
struct shard {
  std::size_t index = 0;
  std::size_t count = 1;
};

/// The shard this process runs: DOCKET_TOTAL_SHARDS and DOCKET_SHARD_INDEX, or, when neither of
/// them is set, TEST_TOTAL_SHARDS and TEST_SHARD_INDEX; nothing when no pair is set. A pair set
/// only in half, a count that is not a positive integer and an index that is not an integer
/// below the count are refused with a message naming the variable.
settings_result<std::optional<shard>> shard_setting(const os::variable_lookup& lookup);

/// Keeps the entries of `selected` (in table order) that fall to `part`: dealt round-robin,
/// the entry at position p goes to shard p % count, so the shards differ in size by at most one.
template <class Entry>
void keep_shard(std::vector<Entry>& selected, const std::optional<shard>& part) {
  if (!part) return;
  std::vector<Entry> kept;
  kept.reserve(selected.size() / part->count + 1);
  for (std::size_t position = part->index; position < selected.size(); position += part->count) {
    kept.push_back(std::move(selected[position]));
  }
  selected = std::move(kept);
}

}  // namespace docket
