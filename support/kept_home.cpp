// Watching the launches in homes that may be kept, and keeping them.

#include "support/kept_home.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "os/filesystem.h"
#include "os/tree_copy.h"
#include "runner/abort.h"
#include "runner/case_settlement.h"
#include "support/launch_summary.h"
#include "support/replay_script.h"
#include "support/replay_script_cmd.h"

namespace intake {

namespace {

/// Names tried at the destination before giving up: the case's name, then with -2, -3, ...
constexpr int destination_attempts = 1000;
/// The longest case name a folder takes, leaving room for a suffix within any file system's
/// limit of 255 bytes.
constexpr std::size_t longest_case_folder_name = 200;
constexpr std::string_view posix_script_name = "replay.sh";

/// What is known of one watched home.
struct watched_home {
  std::string folder;
  std::optional<recorded_launch> last_launch;
  std::string snapshot_failure;  ///< why the last snapshot could not be made, if it could not
  std::string ending;            ///< how the last launch ended, once it has
};

/// The watched homes by path, shared by every case thread.
struct watch_list {
  std::mutex lock;
  std::map<std::string, watched_home, std::less<>> homes;
};

watch_list& watched() {
  static watch_list value;
  return value;
}

/// Whether `value` names `home` or a place in it.
bool names_place_in(std::string_view value, std::string_view home) {
  if (!value.starts_with(home)) return false;
  return value.size() == home.size() || value[home.size()] == '/' ||
         value[home.size()] == os::path_separator;
}

/// A new, empty folder in `destination` named after the calling case.
os::result<std::string> reserve_destination(const std::string& destination) {
  if (auto made = os::create_directories(destination); !made) return made.failure();
  const std::string name = case_folder_name();
  for (int attempt = 1; attempt <= destination_attempts; ++attempt) {
    std::string path =
        os::join_path(destination, attempt == 1 ? name : name + "-" + std::to_string(attempt));
    auto made = os::create_directory(path);
    if (made) return path;
    if (made.failure().kind != os::error_kind::already_exists) return made.failure();
  }
  return os::error{0, os::error_kind::already_exists, "too many kept homes of this case",
                   destination};
}

/// Moves one entry, copying it when it cannot be renamed (another file system).
os::status move_entry(const std::string& from, const std::string& to) {
  if (os::rename_path(from, to)) return os::success();
  if (auto copied = os::copy_tree(from, to); !copied) return copied;
  return os::remove_tree(from);
}

/// Moves everything in `folder` into `target`.
os::status move_contents(const std::string& folder, const std::string& target) {
  auto names = os::list_directory(folder);
  if (!names) return names.failure();
  for (const std::string& name : *names) {
    if (auto moved = move_entry(os::join_path(folder, name), os::join_path(target, name)); !moved) {
      return moved;
    }
  }
  return os::success();
}

/// The launch with its tool's word made absolute against the working directory, which is the
/// one the suite started the tool from.
launch_description with_absolute_tool(launch_description launch, std::size_t tool_word) {
  std::string& tool = tool_word == 0 || tool_word > launch.arguments.size()
                          ? launch.program
                          : launch.arguments[tool_word - 1];
  if (!os::is_absolute_path(tool)) {
    if (auto absolute = os::absolute_path(tool)) tool = std::move(*absolute);
  }
  return launch;
}

/// The watched home a launch runs in, and its folder; both empty when it runs in none. Called
/// with the watch list's lock held.
std::pair<std::string, std::string> watched_home_of(const launch_description& launch) {
  std::pair<std::string, std::string> found;
  for (const auto& [path, entry] : watched().homes) {
    for (const os::environment_variable& variable : launch.environment_overrides) {
      if (names_place_in(variable.value, path)) found = {path, entry.folder};
    }
  }
  return found;
}

}  // namespace

std::string case_folder_name() {
  const docket::case_settlement* settlement = docket::current_settlement();
  std::string name = settlement ? settlement->case_name() : docket::current_thread_name();
  if (name.size() > longest_case_folder_name) name.resize(longest_case_folder_name);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) c = '_';
  }
  if (name.empty() || name.front() == '.' || name.front() == '_') name = "home" + name;
  return name;
}

void watch_launches_in(const std::string& home, const std::string& folder) {
  std::lock_guard guard(watched().lock);
  watched().homes[home] = watched_home{folder, std::nullopt, {}, {}};
}

void stop_watching(const std::string& home) {
  std::lock_guard guard(watched().lock);
  watched().homes.erase(home);
}

void note_launch(const launch_description& launch) {
  std::string home;
  std::string folder;
  {
    std::lock_guard guard(watched().lock);
    if (watched().homes.empty()) return;
    std::tie(home, folder) = watched_home_of(launch);
  }
  if (home.empty()) return;
  // Only the case that owns the home launches in it, so the snapshot needs no lock.
  const std::string snapshot = os::join_path(folder, replay_snapshot_name);
  std::string failure;
  if (auto cleared = os::remove_tree(snapshot);
      !cleared && cleared.failure().kind != os::error_kind::not_found) {
    failure = os::error_text(cleared.failure());
  } else if (auto copied = os::copy_tree(home, snapshot); !copied) {
    failure = os::debug_form(copied.failure());
    (void)os::remove_tree(snapshot);
  }
  const std::size_t tool_word = launch.launcher_word_count;
  recorded_launch recorded{with_absolute_tool(launch, tool_word), home, tool_word};
  std::lock_guard guard(watched().lock);
  auto found = watched().homes.find(home);
  if (found == watched().homes.end()) return;
  found->second.last_launch = std::move(recorded);
  found->second.snapshot_failure = std::move(failure);
}

void note_launch_end(const launch_description& launch, std::string ending) {
  std::lock_guard guard(watched().lock);
  if (watched().homes.empty()) return;
  if (auto found = watched().homes.find(watched_home_of(launch).first);
      found != watched().homes.end()) {
    found->second.ending = std::move(ending);
  }
}

os::result<kept_folder> keep_home_folder(const std::string& folder, const std::string& home,
                                         const std::optional<std::string>& destination) {
  watched_home entry;
  {
    std::lock_guard guard(watched().lock);
    if (auto found = watched().homes.find(home); found != watched().homes.end()) {
      entry = found->second;
    }
  }
  kept_folder kept;
  if (!entry.last_launch) {
    kept.note = "no launch ran in this home, so there is nothing to replay";
  } else if (!entry.snapshot_failure.empty()) {
    kept.note =
        "no replay: the home could not be copied before the launch: " + entry.snapshot_failure;
  } else {
    const recorded_launch& recorded = *entry.last_launch;
    if (recorded.launch.standard_input) {
      if (auto written = os::write_file(os::join_path(folder, replay_input_name),
                                        *recorded.launch.standard_input);
          !written) {
        return written.failure();
      }
    }
    if (auto written =
            os::write_file(os::join_path(folder, posix_script_name), posix_replay_script(recorded));
        !written) {
      return written.failure();
    }
    kept.launch_lines =
        launch_summary(recorded, entry.ending.empty() ? "did not end" : entry.ending);
    // Windows (backslash paths) has cmd as well, which cannot run the POSIX script.
    if (os::path_separator == '\\') {
      if (auto written = os::write_file(os::join_path(folder, cmd_replay_script_name),
                                        cmd_replay_script(recorded));
          !written) {
        return written.failure();
      }
    }
  }
  if (!destination) {
    auto path = os::absolute_path(folder);
    if (!path) return path.failure();
    kept.path = std::move(*path);
    if (!kept.launch_lines.empty())
      kept.replay_script = os::join_path(kept.path, posix_script_name);
    return kept;
  }
  auto target = reserve_destination(*destination);
  if (!target) return target.failure();
  if (auto moved = move_contents(folder, *target); !moved) {
    (void)os::remove_tree(*target);
    return moved.failure();
  }
  (void)os::remove_tree(folder);
  auto path = os::absolute_path(*target);
  if (!path) return path.failure();
  kept.path = std::move(*path);
  if (!kept.launch_lines.empty()) kept.replay_script = os::join_path(kept.path, posix_script_name);
  return kept;
}

}  // namespace intake
