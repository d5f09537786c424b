#pragma once
// Keeping a case's home when it ends: the launch it saw, the snapshot taken before it, and
// the folder that holds the home with its replay script.

#include <optional>
#include <string>

#include "os/error.h"
#include "support/launch.h"

namespace intake {

/// The name of the home inside the folder that holds it while homes may be kept.
inline constexpr std::string_view kept_home_name = "home";

/// The name of the case running on the calling thread (the thread's name outside a case) as a
/// folder name: what no file system takes as it is becomes '_'.
std::string case_folder_name();

/// Starts watching the launches that run in `home`, whose snapshots go to `folder`.
void watch_launches_in(const std::string& home, const std::string& folder);

/// Stops watching `home`; what was recorded for it is dropped.
void stop_watching(const std::string& home);

/// Called just before a launch starts: when it runs in a watched home (one of its variables
/// names the home or a place in it), the home is copied beside it as it is now and the launch
/// recorded, replacing an earlier one. A snapshot that cannot be made is remembered, so that
/// keeping says why there is no replay.
void note_launch(const launch_description& launch);

/// Called when a launch has ended: when it ran in a watched home, `ending` says how (the status
/// in words), for the lines that show the launch when the home is kept.
void note_launch_end(const launch_description& launch, std::string ending);

/// Makes `folder` (holding the home `home`) a kept home: writes its replay script for the last
/// launch recorded in the home, then, when `destination` is given, moves the folder's contents
/// to a new folder there named after the calling case. Returns the kept folder's absolute path
/// and a note for the case's output when there is no replay, or else the lines that show the last
/// launch (support/launch_summary.h) and the replay script's path; on failure whatever was made at
/// the destination is removed and `folder` is left for the caller to remove.
struct kept_folder {
  std::string path;
  std::string note;
  std::string launch_lines;
  std::string replay_script;
};
os::result<kept_folder> keep_home_folder(const std::string& folder, const std::string& home,
                                         const std::optional<std::string>& destination);

}  // namespace intake
