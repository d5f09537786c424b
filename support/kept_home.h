#pragma once
// Keeping a case's home when it ends: the launch it saw, the snapshot taken before it, and
// the folder that holds the home with its replay script.

#include <mutex>
#include <optional>
#include <string>

#include "os/error.h"
#include "os/process.h"
#include "support/replay_script.h"

namespace intake {

/// The name of the home inside the folder that holds it while homes may be kept.
inline constexpr std::string_view kept_home_name = "home";

/// The name of the case running on the calling thread (the thread's name outside a case) as a
/// folder name: what no file system takes as it is becomes '_'.
std::string case_folder_name();

/// How a launch ended, in words: "exit code 1", "signal 6, SIGABRT".
std::string status_text(const os::exit_status& status);

/// The launches in one home that may be kept, shared by the home and the launch descriptions it
/// stamps (launch_description::recorded_in), through which run_to_completion records them: the
/// last launch, the snapshot of the home taken before it (or why there is none) and how it
/// ended. A launch without the stamp is recorded nowhere.
class home_launches {
 public:
  /// The launches in `home`, held by `folder` (which takes the snapshots), of the case whose
  /// folder name is `case_name`.
  home_launches(std::string home, std::string folder, std::string case_name);

  /// Called just before a launch starts: the home is copied beside it as it is now and the
  /// launch recorded, replacing an earlier one. A snapshot that cannot be made is remembered,
  /// so that keeping says why there is no replay.
  void note_launch(const launch_description& launch);

  /// Called when the last launch has ended: `ending` says how (the status in words), for the
  /// lines that show the launch when the home is kept.
  void note_launch_end(std::string ending);

  /// Makes the folder a kept home: writes its replay script for the last launch, then, when
  /// `destination` is given, moves the folder's contents to a new folder there named after the
  /// case. Returns the lines for the case's output: those that show the last launch and the
  /// replay line, or a note on why there is no replay, and "home kept: PATH". On failure
  /// whatever was made at the destination is removed and the folder is left for the caller.
  os::result<std::string> keep(const std::optional<std::string>& destination);

 private:
  std::string home_;
  std::string folder_;
  std::string case_name_;
  std::mutex lock_;
  std::optional<recorded_launch> last_launch_;
  std::string snapshot_failure_;  ///< why the last snapshot could not be made, if it could not
  std::string ending_;            ///< how the last launch ended, once it has
};

}  // namespace intake
