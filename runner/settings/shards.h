#pragma once
// The shard variables: which shard of how many this process runs.

#include <optional>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// The shard this process runs: DOCKET_TOTAL_SHARDS and DOCKET_SHARD_INDEX, or, when neither of
/// them is set, TEST_TOTAL_SHARDS and TEST_SHARD_INDEX; nothing when no pair is set. A pair set
/// only in half, a count that is not a positive integer and an index that is not an integer
/// below the count are refused with a message naming the variable.
settings_result<std::optional<shard>> shard_setting(const settings_reader& reader);

}  // namespace docket
