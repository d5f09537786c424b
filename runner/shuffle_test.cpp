#include "runner/shuffle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docket {
namespace {

// Expected values were produced once with python3 under PYTHONHASHSEED=0, whose bytes hash
// is SipHash-1-3 with a zero key: hash(b"...") % 2**64 (bytes of length 0 hash to 0 there,
// so the empty input is not part of the oracle).
TEST(siphash13, matches_reference_values) {
  struct sample {
    std::string bytes;
    std::uint64_t hash;
  };
  std::string counting;
  for (int i = 0; i < 64; ++i) counting.push_back(static_cast<char>(i));
  const std::vector<sample> samples = {
      {"a", 4644417185603328019ULL},
      {"abcdefg", 7904145750247929094ULL},   // one short of a full word
      {"abcdefgh", 4574395652268504554ULL},  // exactly one word
      {"0123456789abcdef0", 17814194274854507048ULL},
      {counting, 8493894268803903686ULL},
  };
  for (const sample& s : samples) EXPECT_EQ(siphash13(s.bytes), s.hash) << s.bytes;
}

std::vector<planned_case> records_named(const std::vector<std::string>& names,
                                        std::vector<std::string>& storage) {
  storage = names;
  std::vector<planned_case> records;
  for (const std::string& name : storage) {
    planned_case entry;
    entry.record.name = name;
    records.push_back(entry);
  }
  return records;
}

std::vector<std::string> names_of(const std::vector<planned_case>& records) {
  std::vector<std::string> names;
  for (const planned_case& entry : records) names.emplace_back(entry.record.name);
  return names;
}

TEST(shuffle_cases, orders_match_reference) {
  const std::vector<std::string> three = {
      "message_file_body_accepted", "positional_mangled_body_rejected", "stdin_body_accepted"};
  const std::vector<std::string> five = {"alpha", "bravo", "charlie", "delta", "echo"};
  struct sample {
    std::vector<std::string> names;
    std::uint64_t seed;
    std::vector<std::string> expected;
  };
  const std::vector<sample> samples = {
      {three,
       1,
       {"stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected"}},
      {three,
       42,
       {"stdin_body_accepted", "positional_mangled_body_rejected", "message_file_body_accepted"}},
      {five, 0, {"delta", "echo", "charlie", "alpha", "bravo"}},
      {five, 7, {"alpha", "charlie", "delta", "echo", "bravo"}},
      {five, 18446744073709551615ULL, {"echo", "bravo", "charlie", "alpha", "delta"}},
      {{"only"}, 5, {"only"}},
      {{}, 9, {}},
  };
  for (const sample& s : samples) {
    std::vector<std::string> storage;
    std::vector<planned_case> records = records_named(s.names, storage);
    shuffle_cases(records, s.seed);
    EXPECT_EQ(names_of(records), s.expected) << "seed " << s.seed;
  }
  std::vector<std::string> storage;
  EXPECT_EQ(names_hash(records_named(three, storage)), 14575324719834872504ULL);
}

TEST(shuffle_cases, order_depends_on_the_selection_not_only_the_seed) {
  // The names enter the hash: dropping one name may reorder the rest differently.
  std::vector<std::string> storage_a;
  std::vector<std::string> storage_b;
  auto all = records_named({"alpha", "bravo", "charlie", "delta", "echo"}, storage_a);
  auto fewer = records_named({"alpha", "bravo", "charlie", "delta"}, storage_b);
  EXPECT_NE(names_hash(all), names_hash(fewer));
}

}  // namespace
}  // namespace docket
