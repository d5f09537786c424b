/*
 * Deals a small table of seven named records into shards and checks who gets what. One test uses
 * counts near the top of the integer range, where adding the count to a position would wrap; the
 * other tries small counts and checks that the shards together cover the table once, in order and
 * evenly. Each deal starts from a fresh table, because dealing replaces the vector's contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runner/records/case_record.h"
#include "runner/selection.h"

namespace {

using docket::case_record;
using docket::shard;

// The names are distinct and in alphabetical order, so runs can be counted by name and a sorted
// result means table order was kept.
const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g"};

std::vector<case_record> table() {
  std::vector<case_record> records;
  for (const std::string& name : names) {
    case_record record;
    record.name = name;
    records.push_back(record);
  }
  return records;
}

std::vector<std::string> names_of(const std::vector<case_record>& records) {
  std::vector<std::string> out;
  for (const case_record& record : records) out.emplace_back(record.name);
  return out;
}

TEST(shard_deal, a_count_near_the_largest_number_deals_without_wrapping) {
  // Position 2 plus the count wraps to 1 in 64 bits: a deal that adds would run entry "b"
  // (and every later one) in shard 2 as well.
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  // With the third count, 2 to the power 63 in 64 bits, two additions would wrap back to the
  // starting position.
  for (const std::size_t count : {largest, largest - 1, largest / 2 + 1}) {
    for (const std::size_t index : {std::size_t{0}, std::size_t{2}, std::size_t{6}, count - 1}) {
      std::vector<case_record> part = table();
      docket::keep_shard(part, shard{index, count});
      // These counts exceed the table's size, so a shard gets the entry at its own index or, past
      // the end, nothing.
      const std::vector<std::string> expected = index < names.size()
                                                    ? std::vector<std::string>{names[index]}
                                                    : std::vector<std::string>{};
      EXPECT_EQ(names_of(part), expected) << index << " of " << count;
    }
  }
}

TEST(shard_deal, deal_every_entry_to_exactly_one_shard_in_table_order) {
  // The last count is 8, one more than the names, so one shard stays empty.
  for (std::size_t count = 1; count <= names.size() + 1; ++count) {
    std::map<std::string, int> runs;
    std::size_t smallest = names.size();
    std::size_t largest = 0;
    for (std::size_t index = 0; index < count; ++index) {
      std::vector<case_record> part = table();
      docket::keep_shard(part, shard{index, count});
      const std::vector<std::string> kept = names_of(part);
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << count << "/" << index;
      for (const std::string& name : kept) ++runs[name];
      smallest = std::min(smallest, kept.size());
      largest = std::max(largest, kept.size());
    }
    // A name that no shard received reads as 0 here and fails as well.
    for (const std::string& name : names) EXPECT_EQ(runs[name], 1) << name << " of " << count;
    EXPECT_LE(largest - smallest, 1u) << count;
  }

  std::vector<case_record> second_of_three = table();
  docket::keep_shard(second_of_three, shard{1, 3});
  // Positions 1 and 4 belong to this shard; the next, 7, is past the end.
  EXPECT_EQ(names_of(second_of_three), (std::vector<std::string>{"b", "e"}));

  std::vector<case_record> unsharded = table();
  docket::keep_shard(unsharded, std::nullopt);
  EXPECT_EQ(names_of(unsharded), names);
}

}  // namespace
