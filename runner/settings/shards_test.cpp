/*
 * Runs a table of environments through the shard setting and compares either the shard or the
 * exact refusal text. The helper turns the result into a plain struct with both parts, so that
 * accepted, absent and refused settings go through the same checks. An absent shard with an empty
 * message means that no pair was set, which is not a refusal.
 */
#include "runner/settings/shards.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "testing/fake_environment.h"

namespace {

using docket::shard;

/// The shard the variables give, or the message of their refusal.
struct shard_reading {
  std::optional<shard> part;
  std::string refusal_message;
};

// Flattens the result: a failure keeps only its message, and a success leaves the message empty.
shard_reading read(const std::map<std::string, std::string, std::less<>>& environment) {
  auto read =
      docket::shard_setting(docket::settings_reader(intake_testing::lookup_in(environment)));
  if (!read) return {std::nullopt, read.failure().message};
  return {*read, ""};
}

TEST(shards, settings) {
  struct sample {
    std::map<std::string, std::string, std::less<>> environment;
    // The index comes first here, although the environments below list the count first: a total of
    // 3 with index 2 is expected as {2, 3}.
    std::optional<std::pair<std::size_t, std::size_t>> index_and_count;
    std::string refusal_message;
  };
  // The rows cover both pairs, precedence, half-set pairs and bad values. A count of `+1` is
  // accepted as 1, while an index set to empty text counts as set and is refused as a number.
  const sample samples[] = {
      {{}, std::nullopt, ""},
      {{{"DOCKET_TOTAL_SHARDS", "3"}, {"DOCKET_SHARD_INDEX", "2"}}, {{2, 3}}, ""},
      {{{"DOCKET_TOTAL_SHARDS", "+1"}, {"DOCKET_SHARD_INDEX", "0"}}, {{0, 1}}, ""},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "1"}}, {{1, 4}}, ""},
      // The runner's own pair wins over the test harness's.
      {{{"DOCKET_TOTAL_SHARDS", "2"},
        {"DOCKET_SHARD_INDEX", "1"},
        {"TEST_TOTAL_SHARDS", "5"},
        {"TEST_SHARD_INDEX", "4"}},
       {{1, 2}},
       ""},
      {{{"DOCKET_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}},
       std::nullopt,
       "DOCKET_SHARD_INDEX is set but DOCKET_TOTAL_SHARDS is not; set both or neither."},
      {{{"TEST_TOTAL_SHARDS", "2"}},
       std::nullopt,
       "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; set both or neither."},
      {{{"DOCKET_TOTAL_SHARDS", "0"}, {"DOCKET_SHARD_INDEX", "0"}},
       std::nullopt,
       "DOCKET_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{{"DOCKET_TOTAL_SHARDS", "three"}, {"DOCKET_SHARD_INDEX", "0"}},
       std::nullopt,
       "DOCKET_TOTAL_SHARDS is `three`, should be a positive integer."},
      {{{"DOCKET_TOTAL_SHARDS", "3"}, {"DOCKET_SHARD_INDEX", "3"}},
       std::nullopt,
       "DOCKET_SHARD_INDEX is `3`, should be below DOCKET_TOTAL_SHARDS (3)."},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
       std::nullopt,
       "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
      {{{"DOCKET_TOTAL_SHARDS", "3"}, {"DOCKET_SHARD_INDEX", ""}},
       std::nullopt,
       "DOCKET_SHARD_INDEX is ``, should be a non-negative integer."},
  };
  for (const sample& each : samples) {
    const shard_reading got = read(each.environment);
    EXPECT_EQ(got.refusal_message, each.refusal_message);
    // This must stop the test on a mismatch, because the comparisons below dereference the
    // expected pair whenever a shard was read.
    ASSERT_EQ(got.part.has_value(), each.index_and_count.has_value()) << each.refusal_message;
    if (got.part) {
      EXPECT_EQ(got.part->index, each.index_and_count->first);
      EXPECT_EQ(got.part->count, each.index_and_count->second);
    }
  }
}

}  // namespace
