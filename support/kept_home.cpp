// Recording the launches in homes that may be kept, and keeping them.

#include "support/kept_home.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "os/child_environment.h"
#include "os/debug_quote.h"
#include "os/filesystem.h"
#include "os/tree_copy.h"

namespace intake {

namespace {

/// Names tried at the destination before giving up: the case's name, then with -2, -3, ...
constexpr int destination_attempts = 1000;
constexpr std::string_view posix_script_name = "replay.sh";
constexpr std::string_view message_file_option = "--message-file";

/// A new, empty folder in `destination` named `name`, or after it with a suffix.
os::result<std::string> reserve_destination(const std::string& destination,
                                            const std::string& name) {
  if (auto made = os::create_directories(destination); !made) return made.failure();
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

/// The name a kept folder is copied under, beside the folder named `name`, until it is whole: a
/// copy cut short (the suite killed) stays under this name, never under the case's.
std::string staging_name(std::string_view name) { return "." + std::string(name) + ".partial"; }

/// Gives the whole copy at `staging` the name `target`, an empty folder reserved for it. POSIX
/// renames over an empty folder in one step; where a folder cannot be renamed over, the empty
/// one goes first.
os::status rename_into_place(const std::string& staging, const std::string& target) {
  if (os::rename_path(staging, target)) return os::success();
  if (auto removed = os::remove_tree(target); !removed) return removed;
  return os::rename_path(staging, target);
}

/// Moves everything in `folder` into `target`, copying what cannot be renamed (another file
/// system).
os::status move_contents(const std::string& folder, const std::string& target) {
  auto names = os::list_directory(folder);
  if (!names) return names.failure();
  for (const std::string& name : *names) {
    const std::string from = os::join_path(folder, name);
    const std::string to = os::join_path(target, name);
    if (os::rename_path(from, to)) continue;
    if (auto copied = os::copy_tree(from, to); !copied) return copied;
    if (auto removed = os::remove_tree(from); !removed) return removed;
  }
  return os::success();
}

/// Words in debug quoting, as a list: ["new-alarm", "+1h"]. A byte that is not UTF-8 shows as
/// \xHH, as paths show, so that the list names exactly the bytes the tool got.
std::string quoted_list(std::vector<std::string>::const_iterator first,
                        std::vector<std::string>::const_iterator last) {
  std::string text = "[";
  for (auto word = first; word != last; ++word) {
    if (word != first) text += ", ";
    text += os::debug_quote_bytes(*word);
  }
  return text + "]";
}

/// The lines on a recorded launch, so that a failed case's output alone says what ran: the tool
/// and where it came from (the variable that named it, or beside the suite), the launcher when
/// there was one, the arguments, how the body went in and `ending`, how the launch ended.
std::string launch_summary(const recorded_launch& recorded, std::string_view ending) {
  const launch_description& launch = recorded.launch;
  const std::vector<std::string> words = command_words(launch);
  const auto tool =
      words.begin() + static_cast<std::ptrdiff_t>(std::min(recorded.tool_word, words.size() - 1));
  std::string text =
      launch.tool_name + ": " + os::debug_quote_bytes(*tool) + " (" +
      (launch.named_by.empty() ? std::string("beside the suite") : "from " + launch.named_by) +
      ")\n";
  if (tool != words.begin()) text += "launcher: " + quoted_list(words.begin(), tool) + "\n";
  text += "arguments: " + quoted_list(tool + 1, words.end()) + "\n";
  const auto option = std::find(tool + 1, words.end(), message_file_option);
  if (launch.standard_input) {
    text +=
        "body: on standard input, " + std::to_string(launch.standard_input->size()) + " bytes\n";
  } else if (option != words.end() && option + 1 != words.end()) {
    text += "body: in the message file " + os::debug_quote_bytes(*(option + 1)) + "\n";
  } else {
    text += "body: in the arguments (positional)\n";
  }
  return text + "status: " + std::string(ending) + "\n";
}

/// A kept folder's path as its "home kept:" line shows it: as it is when every character shows
/// as itself, else quoted as the debug form quotes paths (a line break as \n, a byte that is
/// not UTF-8 as \xHH), so that the line names the folder whatever its bytes. An absolute path
/// never starts with a quote, so the two forms are told apart by their first character.
std::string shown_path(const std::string& path) {
  std::string quoted = os::debug_quote_bytes(path);
  std::string plain = "\"";
  for (const char c : path) {
    if (c == '\\' || c == '"') plain += '\\';
    plain += c;
  }
  plain += '"';
  return quoted == plain ? path : quoted;
}

/// The replay and "home kept:" lines of a folder kept at the destination, Bazel's
/// undeclared-outputs folder: Bazel zips that folder into the test's outputs.zip once the test
/// ends, and the folder goes with the test's sandbox, so the lines name the entry `entry`/ of
/// the zip (a case's folder name: letters, digits, '_', '-' and '.' only), and the replay
/// script by its path in the folder the zip is unzipped to.
std::string outputs_zip_lines(const std::string& entry, bool replayed) {
  std::string text;
  if (replayed) {
    text += "replay: sh " + entry + "/" + std::string(posix_script_name) +
            ", in the folder outputs.zip is unzipped to\n";
  }
  return text + "home kept: " + entry + "/ in outputs.zip\n";
}

/// Writes the replay scripts of `recorded` and its body into `folder`.
os::status write_replay(const std::string& folder, const recorded_launch& recorded) {
  std::vector<std::pair<std::string_view, std::string>> files;
  if (recorded.launch.standard_input) {
    files.emplace_back(replay_input_name, *recorded.launch.standard_input);
  }
  files.emplace_back(posix_script_name, posix_replay_script(recorded));
  // Windows (backslash paths) has cmd as well, which cannot run the POSIX script.
  if (os::path_separator == '\\') {
    files.emplace_back(cmd_replay_script_name, cmd_replay_script(recorded));
  }
  for (const auto& [name, text] : files) {
    if (auto written = os::write_file(os::join_path(folder, name), text); !written) return written;
  }
  return os::success();
}

}  // namespace

void home_launches::note_launch(const launch_description& launch) {
  // The snapshot is copied under a staging name and renamed when whole, so that a snapshot
  // under its own name is never half a copy.
  const std::string snapshot = os::join_path(folder, replay_snapshot_name);
  const std::string staging = os::join_path(folder, staging_name(replay_snapshot_name));
  std::string failure;
  for (const std::string& stale : {snapshot, staging}) {
    if (auto cleared = os::remove_tree(stale);
        !cleared && cleared.failure().kind != os::error_kind::not_found && failure.empty()) {
      failure = os::error_text(cleared.failure());
    }
  }
  if (failure.empty()) {
    if (auto copied = os::copy_tree(home, staging); !copied) {
      failure = os::debug_form(copied.failure());
      (void)os::remove_tree(staging);
    } else if (auto renamed = os::rename_path(staging, snapshot); !renamed) {
      failure = os::debug_form(renamed.failure());
      (void)os::remove_tree(staging);
    }
  }
  // The tool's word made absolute against the working directory, the one the suite started
  // the tool from; the record holds no stamp of its own.
  recorded_launch recorded{launch, home, launch.launcher_word_count,
                           os::environment_of_child(launch)};
  recorded.launch.recorded_in.reset();
  std::string& tool = recorded.tool_word == 0 || recorded.tool_word > launch.arguments.size()
                          ? recorded.launch.program
                          : recorded.launch.arguments[recorded.tool_word - 1];
  if (!os::is_absolute_path(tool)) {
    if (auto absolute = os::absolute_path(tool)) tool = std::move(*absolute);
  }
  last_launch = std::move(recorded);
  snapshot_failure = std::move(failure);
  ending.clear();
}

os::result<std::string> home_launches::keep(const std::optional<std::string>& destination) const {
  std::string lines;
  std::string note;
  if (!last_launch) {
    note = "no launch ran in this home, so there is nothing to replay";
  } else if (!snapshot_failure.empty()) {
    note = "no replay: the home could not be copied before the launch: " + snapshot_failure;
  } else {
    if (auto written = write_replay(folder, *last_launch); !written) return written.failure();
    lines = launch_summary(*last_launch, ending.empty() ? "did not end" : ending);
  }
  std::string kept = folder;
  if (destination) {
    // Moved (or copied) under a staging name first, then named after the case when whole.
    auto staging = reserve_destination(*destination, staging_name(case_name));
    if (!staging) return staging.failure();
    if (auto moved = move_contents(folder, *staging); !moved) {
      (void)os::remove_tree(*staging);
      return moved.failure();
    }
    auto target = reserve_destination(*destination, case_name);
    if (!target) {
      (void)os::remove_tree(*staging);
      return target.failure();
    }
    if (auto renamed = rename_into_place(*staging, *target); !renamed) {
      (void)os::remove_tree(*staging);
      (void)os::remove_tree(*target);
      return renamed.failure();
    }
    (void)os::remove_tree(folder);
    kept = std::move(*target);
  }
  if (destination) {
    lines += outputs_zip_lines(os::last_component(kept), !lines.empty());
  } else {
    auto path = os::absolute_path(kept);
    if (!path) return path.failure();
    if (!lines.empty())
      lines += "replay: sh " + shown_path(os::join_path(*path, posix_script_name)) + "\n";
    lines += "home kept: " + shown_path(*path) + "\n";
  }
  if (!note.empty()) lines += "  (" + note + ")\n";
  return lines;
}

}  // namespace intake
