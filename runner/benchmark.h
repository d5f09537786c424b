#pragma once
// Measuring benchmark entries: the routine runs in timed batches, and the batches are
// summed up as nanoseconds per iteration.

#include <vector>

#include "runner/records/case_record.h"
#include "runner/records/outcome.h"

namespace docket {

/// Median, spread (largest minus smallest) and sum of per-iteration samples, in ns.
/// An empty list gives zeros.
bench_figures summarise_samples(std::vector<double> nanoseconds_per_iteration);

/// Runs `routine` until its per-iteration time is known. Each call of the routine is one
/// iteration. Returns the figures, or the failure the routine returned (measuring stops
/// there). An abort of the routine passes through to the caller.
os::basic_result<bench_figures, case_failure> measure_benchmark(entry_routine routine);

}  // namespace docket
