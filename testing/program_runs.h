#pragma once
// Runs of a program to its end inside a test: the test fails when the program cannot be started
// or its guard had to end it, and goes on with what the run gave.

#include <gtest/gtest.h>

#include "testing/guarded_child.h"

namespace intake_testing {

/// Runs `spec` as run_program does. A program that cannot be started or waited for, or that
/// ran past its time limit, fails the calling test; what came of the run is returned all the
/// same (nothing when it never started).
inline finished_program run_to_end(const os::child_spec& spec, const run_settings& settings = {}) {
  auto run = run_program(spec, settings);
  EXPECT_TRUE(run.ok()) << spec.program << ": " << os::debug_form(run.failure());
  if (!run) return {};
  EXPECT_FALSE(run->ended_by_guard) << spec.program << " ran past its time limit and was ended";
  return std::move(*run);
}

}  // namespace intake_testing
