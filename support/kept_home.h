#pragma once
// Keeping a case's home when it ends: the launch it saw, the snapshot taken before it, and
// the folder that holds the home with its replay script.

#include <optional>
#include <string>

#include "os/error.h"
#include "support/replay_script.h"

namespace intake {

/// The launches in one home that may be kept, shared by the home and the launch descriptions it
/// stamps (launch_description::recorded_in), through which run_to_completion records them: the
/// last launch, the snapshot of the home taken before it (or why there is none) and how it
/// ended. A launch without the stamp is recorded nowhere. Only the case that owns the home
/// launches in it, and the home is kept once that case's code is over, so nothing here is used
/// by two threads at once.
struct home_launches {
  std::string home;
  std::string folder;     ///< holds the home, and takes the snapshots and the replay scripts
  std::string case_name;  ///< as a folder name, for the kept folder at a destination
  std::optional<recorded_launch> last_launch;
  std::string snapshot_failure;  ///< why the last snapshot could not be made, if it could not
  std::string ending;            ///< how the last launch ended, once it has

  /// Called just before a launch starts: the home is copied beside it as it is now and the
  /// launch recorded, replacing an earlier one. A snapshot that cannot be made is remembered,
  /// so that keeping says why there is no replay.
  void note_launch(const launch_description& launch);

  /// Makes the folder a kept home: writes its replay script for the last launch, then, when
  /// `destination` is given, moves the folder's contents to a new folder there named after the
  /// case. Returns the lines for the case's output: those that show the last launch and the
  /// replay line, or a note on why there is no replay, and "home kept: PATH" (at a
  /// destination, Bazel's undeclared outputs: "home kept: NAME/ in outputs.zip", the entry the
  /// folder becomes in the zip Bazel makes of it, and the replay line names the script in the
  /// unzipped entry). On failure whatever was made at the destination is removed and the
  /// folder is left for the caller.
  os::result<std::string> keep(const std::optional<std::string>& destination) const;
};

}  // namespace intake
