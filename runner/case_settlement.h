#pragma once
// What a case leaves to be finished once the runner has settled its outcome: a case's home,
// say, that is kept or removed by how the case ended, which its own code cannot know (time
// limits and abort expectations are applied after the case's code has returned).

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace docket {

/// How a case ended, as the runner settled it.
struct settled_case {
  /// False when the report calls the case failed (time-limit failures included) and when a stop
  /// request came before the case ended: a case the stop cut short did not pass.
  bool passed = false;
};

/// A step that finishes something the case left, told how the case ended.
using settlement_step = std::function<void(const settled_case&)>;

/// The steps one run of a case has left, finished by the runner with the settled outcome, in
/// the reverse of the order they were handed over (as the case's own objects are released).
/// The runner makes one per run of a case and names it after the case and, when cases run in
/// attempts, the attempt.
class case_settlement {
 public:
  explicit case_settlement(std::string case_name, std::optional<std::size_t> attempt = std::nullopt)
      : case_name_(std::move(case_name)), attempt_(attempt) {}
  /// Finishes what is left as a case that did not pass: the runner never settled it.
  ~case_settlement();

  const std::string& case_name() const { return case_name_; }
  /// The attempt this run of the case is, from 1; absent when cases run once.
  std::optional<std::size_t> attempt() const { return attempt_; }
  void hand_over(settlement_step step);
  /// Runs every step handed over so far with `how`, once each.
  void settle(const settled_case& how);

 private:
  std::string case_name_;
  std::optional<std::size_t> attempt_;
  std::mutex lock_;
  std::vector<settlement_step> steps_;
};

/// Makes `settlement` the calling thread's for the scope's lifetime, restoring the previous one
/// afterwards.
class settlement_scope {
 public:
  explicit settlement_scope(case_settlement& settlement);
  ~settlement_scope();
  settlement_scope(const settlement_scope&) = delete;
  settlement_scope& operator=(const settlement_scope&) = delete;

 private:
  case_settlement* previous_;
};

/// The settlement of the case running on the calling thread, or null outside a case.
case_settlement* current_settlement();

}  // namespace docket
