#pragma once
// Seeded shuffling of the selected cases: the same seed and names give the same order on
// every run and every machine.

#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/records/planned_case.h"

namespace docket {

/// SipHash-1-3 of `bytes` under the all-zero 128-bit key.
std::uint64_t siphash13(std::string_view bytes);

/// The hash of the selected names that feeds every step of the shuffle.
std::uint64_t names_hash(const std::vector<planned_case>& cases);

/// Permutes `cases` in place for `seed`.
void shuffle_cases(std::vector<planned_case>& cases, std::uint64_t seed);

}  // namespace docket
