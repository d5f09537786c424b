#pragma once
// The alarm store: one file per alarm in the `alarms` folder of the tool's home.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"
#include "os/error.h"
#include "vell/alarm_time.h"

namespace vell {

/// One alarm as it is stored.
struct stored_alarm {
  std::string id;
  utc_seconds due;
  std::string body;
};

/// Why there is no folder for the alarms: the sentence vell reports.
struct no_alarm_folder {
  std::string reason;
};

/// The folder alarms live in: TORV_HOME/alarms, else <home>/torv/alarms with the home from
/// HOME, else USERPROFILE (empty values count as unset). A value is used as the path it is,
/// valid text or not; the first one that is set decides, so a value that can name no folder is
/// refused rather than passed over for the next. No folder when none is set.
os::basic_result<std::string, no_alarm_folder> alarm_folder(const os::path_lookup& variable);

/// The path of an alarm's file. `id` must have passed the id checks.
std::string alarm_path(std::string_view folder, std::string_view id);

/// How a save ended.
enum class save_outcome {
  created,         ///< the id was new
  replaced,        ///< an alarm stored under the id was replaced, as asked
  already_exists,  ///< an alarm is stored under the id and was kept: nothing was written
};

/// Stores an alarm. The folder and its missing parents are created private to the user; the file
/// is written under a temporary name, flushed to disk and then published under its real name in
/// one step, so a reader sees the old alarm or the new one, never a part. Without `replace` a
/// stored alarm is kept, and of several writers racing for a new id exactly one creates it.
os::result<save_outcome> save_alarm(std::string_view folder, const stored_alarm& alarm,
                                    bool replace);

/// Whether a name in the alarms folder is one of save_alarm's temporary files:
/// ".<id>.tmp-" and twelve hexadecimal digits.
bool is_temporary_name(std::string_view name);

/// Removes the temporary files that writers which crashed before publishing left behind: those
/// last written more than a minute before `now`. Files that can't be removed are left.
void remove_stale_temporaries(std::string_view folder, utc_seconds now);

/// The file's text for an alarm, and back. Reading gives nothing for a damaged file.
std::string alarm_file_text(const stored_alarm& alarm);
std::optional<stored_alarm> read_alarm_file_text(std::string_view text);

/// Every stored alarm, in due order (ties by id), and the names of entries that could not
/// be read; only regular files are read. A folder not made yet holds no alarms; one that is
/// there but cannot be read (a file, a link to nothing, a link loop on its path) is a failure.
struct alarm_listing {
  std::vector<stored_alarm> alarms;
  std::vector<std::string> unreadable;
};
os::result<alarm_listing> load_alarms(std::string_view folder);

}  // namespace vell
