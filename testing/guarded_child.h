#pragma once
// Programs a test starts, held so that none outlives the test: a started program is ended and
// reaped when the test lets go of it, however the test returns (a failed assertion included),
// and no wait for it lasts beyond its time limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/deadline_watch.h"
#include "os/process.h"
#include "testing/wait_until.h"

namespace intake_testing {

/// How long a program a test starts may run before its guard ends it: far beyond what any
/// program of the tests needs on a loaded machine, so it only turns a hang into a failure.
inline constexpr std::chrono::milliseconds default_time_limit = std::chrono::minutes(3);

/// How a guarded program ended.
struct program_end {
  os::exit_status status;
  /// Its time limit passed and the guard ended it: whatever it did is unfinished.
  bool ended_by_guard = false;
};

/// A started program that its test owns. Its deadline watch ends it with everything it started
/// once its time limit has passed; the destructor ends it when it still runs and reaps it. It
/// stays where it was made (the watch refers to it), so it is handed out behind a pointer.
class guarded_child {
 public:
  /// Starts `spec` with its three standard streams on pipes.
  static os::result<std::unique_ptr<guarded_child>> start(
      const os::child_spec& spec, std::chrono::milliseconds limit = default_time_limit);

  guarded_child(os::child_process child, std::chrono::milliseconds limit);
  guarded_child(const guarded_child&) = delete;
  guarded_child& operator=(const guarded_child&) = delete;
  ~guarded_child();

  /// The child's streams and identifier; not for waiting or ending it (the guard does both).
  os::child_process& process() { return child_; }
  std::uint64_t id() const { return child_.id(); }

  /// Waits until the program ends, or its time limit passes and the guard ends it; once it has
  /// been reaped, how it ended.
  os::result<program_end> wait();
  /// Ends the program now, unless it has ended already, and waits for it.
  os::result<program_end> end();

 private:
  os::child_process child_;
  os::deadline_watch watch_;
  bool reaped_ = false;
  os::result<program_end> outcome_ = program_end{};
};

/// What a program run to its end gave: how it ended and both of its outputs whole.
struct finished_program {
  os::exit_status status;
  bool ended_by_guard = false;
  std::string out;
  std::string err;

  /// The exit code; for a program a signal ended, 128 and the signal's number, as a shell has it.
  std::uint32_t exit_code() const;
};

/// What a run gives the program besides its command: standard input, and a time limit.
struct run_settings {
  /// Written to its standard input, which is then closed; nothing: closed at once.
  std::optional<std::string> standard_input;
  /// Its standard output is closed before it runs, as when its reader has gone.
  bool standard_output_closed = false;
  std::chrono::milliseconds limit = default_time_limit;
};

/// Runs `spec` until it ends, reading both outputs whole. The failure is that it could not be
/// started or waited for.
os::result<finished_program> run_program(const os::child_spec& spec,
                                         const run_settings& settings = {});

/// Waits until `folder` holds at least `count` entries (the stand-in tool leaves one in a
/// folder of the test's when it starts); false when `limit` passes first.
bool wait_for_entries(const std::string& folder, std::size_t count,
                      std::chrono::milliseconds limit = default_time_limit);

}  // namespace intake_testing
