#pragma once
// A selected case as one run or listing takes it.

#include "runner/records/case_record.h"

namespace docket {

/// A selected case: the record as declared, never changed for a run, and what the run's options
/// make of it, decided once when the cases are selected.
struct planned_case {
  case_record record;
  /// Marked ignored, and the options leave such cases unrun: it is reported ignored.
  bool ignored = false;
  /// A benchmark entry that the run measures, one at a time after the ordinary cases. A
  /// benchmark entry in a run without benchmarks runs once as an ordinary case.
  bool measured = false;
};

}  // namespace docket
