#pragma once
// Choosing which entries of a case table a run or a listing takes, and which of them fall to
// this process's shard.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/planned_case.h"

namespace docket {

/// Whether a filter picks a name: equal bytes with `exact`, otherwise a contiguous run of
/// the name's bytes (so an empty filter picks every name unless `exact`).
bool filter_matches(std::string_view filter, std::string_view name, bool exact);

/// The entries the options select, in table order, each with what the options make of it:
/// ignored only while the ignored-cases mode leaves marked cases out, measured only when
/// benchmarks are run.
std::vector<planned_case> select_cases(const run_options& options,
                                       std::span<const case_record> table);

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
