#pragma once
// The alarm store: one file per alarm in the `alarms` folder of the tool's home.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/error.h"
#include "vell/alarm_time.h"

namespace vell {

/// One alarm as it is stored.
struct stored_alarm {
  std::string id;
  utc_seconds due;
  std::string body;
};

/// Looks up an environment variable by name.
using variable_lookup = std::function<std::optional<std::string>(std::string_view)>;

/// The folder alarms live in: TORV_HOME/alarms, else <home>/torv/alarms with the home from
/// HOME, else USERPROFILE (empty values count as unset). Nothing when none is set.
std::optional<std::string> alarm_folder(const variable_lookup& variable);

/// The path of an alarm's file. `id` must have passed the id checks.
std::string alarm_path(std::string_view folder, std::string_view id);

/// Whether an alarm with this id is stored.
bool alarm_exists(std::string_view folder, std::string_view id);

/// Stores an alarm, replacing one with the same id: the folder is created when missing, the
/// file is written under a temporary name and then renamed into place, so a reader sees
/// the old alarm or the new one, never a part.
os::status save_alarm(std::string_view folder, const stored_alarm& alarm);

/// The file's text for an alarm, and back. Reading gives nothing for a damaged file.
std::string alarm_file_text(const stored_alarm& alarm);
std::optional<stored_alarm> read_alarm_file_text(std::string_view text);

/// Every stored alarm, in due order (ties by id), and the names of files that could not
/// be read. A missing folder holds no alarms.
struct alarm_listing {
  std::vector<stored_alarm> alarms;
  std::vector<std::string> unreadable;
};
os::result<alarm_listing> load_alarms(std::string_view folder);

}  // namespace vell
