/*
 * Permutes cases with a number sequence built from SipHash-1-3. names_hash condenses the selected
 * names into one number; shuffle_cases hashes that number together with its running state at each
 * step and takes the next swap from the result. Numbers become bytes in little-endian order by
 * explicit shifts, so the host's byte order has no influence.
 */
#include "runner/shuffle.h"

#include <bit>
#include <cstddef>
#include <string>
#include <utility>

namespace docket {

namespace {

/// The four words of SipHash state.
struct sip_state {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

std::uint64_t little_endian_word(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The unsigned char cast stops bytes of 0x80 and above from being sign-extended over the rest
    // of the word.
    word |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return word;
}

void append_number(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFFu)));
    value >>= 8;
  }
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  sip_state state;  // a zero key leaves the initial constants unchanged
  const std::size_t full = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < full; at += 8) state.absorb(little_endian_word(bytes, at, 8));
  // At most 7 bytes remain, so the top byte is free for the length: 17 bytes give a `full` of 16
  // and one leftover byte.
  std::uint64_t last = little_endian_word(bytes, full, bytes.size() - full);
  last |= std::uint64_t{bytes.size() & 0xFFu} << 56;
  state.absorb(last);
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t names_hash(const std::vector<planned_case>& cases) {
  std::string bytes;
  append_number(bytes, cases.size());
  for (const planned_case& entry : cases) {
    // Framing each name keeps the pair `ab`, `c` apart from `a`, `bc`, which would otherwise join
    // to the same bytes.
    append_number(bytes, 2);
    bytes += entry.record.name;
    bytes.push_back(static_cast<char>(0xFF));
    append_number(bytes, 0);
  }
  return siphash13(bytes);
}

void shuffle_cases(std::vector<planned_case>& cases, std::uint64_t seed) {
  // Taken before the first swap, because the hash depends on the order of the names.
  const std::uint64_t names = names_hash(cases);
  std::uint64_t state = seed;
  const std::size_t n = cases.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    append_number(block, state);
    append_number(block, names);
    state = siphash13(block);
    // Picks among the places not yet settled: with 5 cases and i at 3, `state % 2` makes j 3 or 4.
    // The divisor is at least 1 because i stays below n.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    std::swap(cases[i], cases[j]);
  }
}

}  // namespace docket
