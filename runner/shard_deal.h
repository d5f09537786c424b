#pragma once
// Splitting the selected cases across processes or machines: shard I of N runs every N-th case.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "runner/records/options.h"

namespace docket {

/// Keeps the entries of `selected` (in table order) that fall to `part`: dealt round-robin,
/// the entry at position p goes to shard p % count, so the shards differ in size by at most one.
/// No step can wrap, whatever the count.
template <class Entry>
void keep_shard(std::vector<Entry>& selected, const std::optional<shard>& part) {
  if (!part) return;
  std::vector<Entry> kept;
  for (std::size_t position = part->index; position < selected.size();) {
    kept.push_back(std::move(selected[position]));
    // The next position of this shard, when the table reaches that far.
    if (selected.size() - position <= part->count) break;
    position += part->count;
  }
  selected = std::move(kept);
}

}  // namespace docket
