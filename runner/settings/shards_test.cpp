/*
 * Checks how keep_shard deals a table of records and how shard_setting turns environment variables
 * into a shard or a refusal. The dealing tests build a new seven-entry table for each shard,
 * reduce what is left to names and compare those, first with counts near the top of the integer
 * range and then with small counts whose shards are tallied together. The settings test runs a
 * list of sample environments through a settings_reader over a map, so it does not depend on the
 * variables of the real process.
 */
#include "runner/settings/shards.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runner/records/case_record.h"
#include "testing/fake_environment.h"

namespace {

using docket::case_record;
using docket::shard;

// The names are distinct and in ascending order. The tally by name needs the first property, and
// the sortedness check that stands for table order needs the second.
const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g"};

// Builds new records on each call because keep_shard moves entries out of the vector it is given
// and replaces its contents.
std::vector<case_record> table() {
  std::vector<case_record> records;
  for (const std::string& name : names) {
    case_record record;
    record.name = name;
    records.push_back(record);
  }
  return records;
}

// Reduces the records to plain strings, so that a failed comparison prints the names.
std::vector<std::string> names_of(const std::vector<case_record>& records) {
  std::vector<std::string> out;
  for (const case_record& record : records) out.emplace_back(record.name);
  return out;
}

TEST(shards, a_count_near_the_largest_number_deals_without_wrapping) {
  // Position 2 plus the count wraps to 1 in 64 bits: a deal that adds would run entry "b"
  // (and every later one) in shard 2 as well.
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  // The third count is 2^63 where std::size_t has 64 bits: adding it once to a small position does
  // not wrap, but adding it twice does. The other two already wrap on the first addition from
  // position 2 or 6.
  for (const std::size_t count : {largest, largest - 1, largest / 2 + 1}) {
    // Index 6 is the last entry of the table, and count - 1 lies far beyond it, so that shard must
    // come out empty.
    for (const std::size_t index : {std::size_t{0}, std::size_t{2}, std::size_t{6}, count - 1}) {
      std::vector<case_record> part = table();
      docket::keep_shard(part, shard{index, count});
      // Each count exceeds the table size, so a shard holds the entry at its own index or nothing
      // at all.
      const std::vector<std::string> expected = index < names.size()
                                                    ? std::vector<std::string>{names[index]}
                                                    : std::vector<std::string>{};
      EXPECT_EQ(names_of(part), expected) << index << " of " << count;
    }
  }
}

TEST(shards, deal_every_entry_to_exactly_one_shard_in_table_order) {
  // The counts go one past the number of entries. With 8 shards for 7 entries the last shard is
  // empty, and the sizes still differ by only one.
  for (std::size_t count = 1; count <= names.size() + 1; ++count) {
    std::map<std::string, int> runs;
    // The extremes start at the wrong ends, so the first shard's size replaces both of them.
    std::size_t smallest = names.size();
    std::size_t largest = 0;
    for (std::size_t index = 0; index < count; ++index) {
      std::vector<case_record> part = table();
      docket::keep_shard(part, shard{index, count});
      const std::vector<std::string> kept = names_of(part);
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << count << "/" << index;
      // The tally runs across all shards of one count, and a name seen for the first time starts
      // from zero.
      for (const std::string& name : kept) ++runs[name];
      smallest = std::min(smallest, kept.size());
      largest = std::max(largest, kept.size());
    }
    // Looking up a name that no shard kept yields zero, so this catches a lost entry as well as
    // one dealt twice.
    for (const std::string& name : names) EXPECT_EQ(runs[name], 1) << name << " of " << count;
    EXPECT_LE(largest - smallest, 1u) << count;
  }

  // Shard 1 of 3 takes position 1, moves on to 4 because six entries remain from 1, and stops
  // there because only three remain from 4.
  std::vector<case_record> second_of_three = table();
  docket::keep_shard(second_of_three, shard{1, 3});
  EXPECT_EQ(names_of(second_of_three), (std::vector<std::string>{"b", "e"}));

  // Without a shard the table must come back whole and in its old order.
  std::vector<case_record> unsharded = table();
  docket::keep_shard(unsharded, std::nullopt);
  EXPECT_EQ(names_of(unsharded), names);
}

/// The shard the variables give, or the message of their refusal.
struct shard_reading {
  std::optional<shard> part;
  std::string refusal_message;
};

// Flattens the result into one struct: a refusal gives its message and no part, and a success
// gives the optional part, which may itself be absent.
shard_reading read(const std::map<std::string, std::string, std::less<>>& environment) {
  auto read =
      docket::shard_setting(docket::settings_reader(intake_testing::lookup_in(environment)));
  if (!read) return {std::nullopt, read.failure().message};
  return {*read, ""};
}

TEST(shards, settings) {
  struct sample {
    std::map<std::string, std::string, std::less<>> environment;
    // The index comes first, in the order of shard's own fields. An absent pair covers both an
    // environment without shard variables and a refused one, and the message tells the two apart.
    std::optional<std::pair<std::size_t, std::size_t>> index_and_count;
    std::string refusal_message;
  };
  // The samples cover each pair alone, both pairs together, half-set pairs, and counts and indexes
  // that are malformed or out of range. The one with only DOCKET_SHARD_INDEX from the own pair
  // shows that a complete TEST pair does not rescue it.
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
    // The message is compared first and without stopping, so a wrong refusal is still reported
    // when the next check ends the test.
    EXPECT_EQ(got.refusal_message, each.refusal_message);
    // This has to be fatal: past it both optionals are known to agree, so testing one allows both
    // to be dereferenced.
    ASSERT_EQ(got.part.has_value(), each.index_and_count.has_value()) << each.refusal_message;
    if (got.part) {
      EXPECT_EQ(got.part->index, each.index_and_count->first);
      EXPECT_EQ(got.part->count, each.index_and_count->second);
    }
  }
}

}  // namespace
