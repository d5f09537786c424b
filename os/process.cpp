// What is the same on every platform: the ownership of a pipe end and of a child (reading,
// writing, closing and waiting are each platform's own) and the overrides applied to a child's
// environment.

#include "os/process.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace os {

// A linear scan that stops at the first match; with no overrides the answer is false.
bool is_overridden(std::string_view name, const std::vector<environment_variable>& overrides) {
  return std::any_of(overrides.begin(), overrides.end(), [&](const environment_variable& change) {
    return same_variable_name(change.name, name);
  });
}

std::vector<environment_variable> overrides_in_effect(
    const std::vector<environment_variable>& overrides) {
  std::vector<environment_variable> in_effect;
  for (auto change = overrides.begin(); change != overrides.end(); ++change) {
    // A setting is dropped when a later one has the same name, so the order kept is that of the
    // last settings: A=1, B=2, A=3 gives B=2, A=3.
    const bool set_again =
        std::any_of(std::next(change), overrides.end(), [&](const environment_variable& later) {
          return same_variable_name(later.name, change->name);
        });
    if (!set_again) in_effect.push_back(*change);
  }
  return in_effect;
}

// The source is left invalid, so that one object alone owns the handle and it is not closed twice.
pipe_end::pipe_end(pipe_end&& other) noexcept : native_(other.native_) { other.native_ = invalid; }

pipe_end& pipe_end::operator=(pipe_end&& other) noexcept {
  // Without this check, moving an end onto itself would close the handle it is meant to keep.
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = invalid;
  }
  return *this;
}

pipe_end::~pipe_end() { close(); }

// Each number taken leaves -1 behind, the value of a child never started. waited_ is copied and
// stays as it was in the source, so there only native_ at -1 shows that no child is left to wait
// for. A new member has to be added here and in the move assignment.
child_process::child_process(child_process&& other) noexcept
    : native_(std::exchange(other.native_, -1)),
      group_(std::exchange(other.group_, -1)),
      keeper_(std::exchange(other.keeper_, -1)),
      control_(std::exchange(other.control_, -1)),
      report_(std::exchange(other.report_, -1)),
      keeper_memory_(std::exchange(other.keeper_memory_, nullptr)),
      waited_(other.waited_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      output_pipe_names_(std::move(other.output_pipe_names_)),
      leftovers_(std::move(other.leftovers_)) {}

child_process& child_process::operator=(child_process&& other) noexcept {
  if (this != &other) {
    // The child held so far is let go before its handles are overwritten, so an assignment can
    // block until that child ends.
    release();
    native_ = std::exchange(other.native_, -1);
    group_ = std::exchange(other.group_, -1);
    keeper_ = std::exchange(other.keeper_, -1);
    control_ = std::exchange(other.control_, -1);
    report_ = std::exchange(other.report_, -1);
    keeper_memory_ = std::exchange(other.keeper_memory_, nullptr);
    waited_ = other.waited_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    output_pipe_names_ = std::move(other.output_pipe_names_);
    leftovers_ = std::move(other.leftovers_);
  }
  return *this;
}

child_process::~child_process() { release(); }

}  // namespace os
