/*
 * Keeps the steps a case leaves on a locked stack and runs them newest first once the outcome is
 * known; a thread-local pointer lets code on the case's thread find that stack.
 */
#include "runner/case_settlement.h"

#include <utility>

namespace docket {

namespace {

thread_local case_settlement* current = nullptr;

}  // namespace

// Does nothing after an earlier settle() unless more steps were handed over since.
case_settlement::~case_settlement() { settle(settled_case{false}); }

void case_settlement::hand_over(settlement_step step) {
  std::lock_guard guard(lock_);
  steps_.push_back(std::move(step));
}

void case_settlement::settle(const settled_case& how) {
  for (;;) {
    settlement_step step;
    {
      std::lock_guard guard(lock_);
      if (steps_.empty()) return;
      step = std::move(steps_.back());
      steps_.pop_back();
    }
    // Called with the lock released, so a step may itself call hand_over() without deadlock; the
    // loop runs that new step before the older ones.
    step(how);
  }
}

settlement_scope::settlement_scope(case_settlement& settlement) : previous_(current) {
  current = &settlement;
}

settlement_scope::~settlement_scope() { current = previous_; }

case_settlement* current_settlement() { return current; }

}  // namespace docket
