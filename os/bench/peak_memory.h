#pragma once
// The process's peak memory use, which the benchmarks report beside their limits.

#include <cstddef>

namespace bench_os {

/// The most resident memory the process has held so far, in bytes (0 when unknown).
std::size_t peak_resident_bytes();

}  // namespace bench_os
