#pragma once
// vell's sub-commands, run against the streams, variables and clock they are given.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/error.h"
#include "vell/alarm_store.h"
#include "vell/alarm_time.h"

namespace vell {

/// What the sub-commands use of the world outside, so that tests can stand in for it.
struct outside_world {
  /// Standard input up to its end, but never more than the given number of bytes.
  std::function<os::result<std::string>(std::size_t)> read_input;
  std::function<os::status(std::string_view)> write_output;
  /// Nowhere to report a failure of this one, so it reports none.
  std::function<void(std::string_view)> write_error;
  /// vell reads only variables that name folders.
  os::path_lookup variable;
  std::function<utc_seconds()> now;
};

/// Exit statuses.
inline constexpr int exit_success = 0;
inline constexpr int exit_store_failed = 1;   ///< the store could not be read or written
inline constexpr int exit_output_failed = 1;  ///< standard output could not be written
inline constexpr int exit_rejected = 2;       ///< rejected input or a usage error
/// Standard output is a pipe whose reader has gone (`vell list-alarms | head -n 1`): nothing
/// more is written or reported, and main ends the process as a closed pipe ends it. 141 is what
/// a shell reports for that end.
inline constexpr int exit_output_closed = 141;

/// Runs vell on the arguments after the program name and returns the exit status.
int run_vell(const std::vector<std::string>& arguments, const outside_world& io);

}  // namespace vell
