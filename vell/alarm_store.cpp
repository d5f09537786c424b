/*
 * Keeps each alarm as a text file named after its id and reads the folder back as a sorted list. A
 * save writes the full text under a dotted temporary name and then publishes it under the final
 * name, while loading skips dotted names, so unfinished files are not taken for alarms. The folder
 * is the whole state: there is no index and no lock, and writers are kept apart by the publishing
 * step alone. Clearing old temporary files is a separate call that neither saving nor loading
 * makes.
 */
#include "vell/alarm_store.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "os/filesystem.h"
#include "os/random.h"
#include "os/store_file.h"
#include "vell/alarm_checks.h"

namespace vell {
namespace {

constexpr std::string_view file_suffix = ".alarm";
constexpr std::string_view first_line = "vell-alarm 1\n";
constexpr std::string_view temporary_marker = ".tmp-";
// Six bytes become twelve hexadecimal digits. is_temporary_name takes its digit count from here,
// so after a change it no longer recognises leftovers with the old length.
constexpr std::size_t temporary_noise_bytes = 6;
// An alarm file is its header (well under a KiB) and the body; anything longer is damaged.
constexpr std::size_t longest_file = longest_body + 1024;
// A temporary file this old belongs to a writer that crashed.
constexpr std::chrono::minutes stale_age{1};

// Only an empty path is turned into an unset value. A value that is not a path goes through as it
// is, so that alarm_folder can refuse it.
os::path_setting non_empty(const os::path_lookup& variable, std::string_view name) {
  auto value = variable(name);
  if (value.kind == os::path_setting_kind::path && value.path.empty()) return {};
  return value;
}

/// A name for the file written before the rename. It starts with '.', which no id does,
/// so it never collides with an alarm and listings skip it.
os::result<std::string> temporary_name(std::string_view id) {
  std::array<std::uint8_t, temporary_noise_bytes> noise{};
  if (auto filled = os::fill_random(noise.data(), noise.size()); !filled) return filled.failure();
  std::string name = "." + std::string(id) + std::string(temporary_marker);
  static constexpr std::string_view hex = "0123456789abcdef";
  for (const auto byte : noise) {
    // The high four bits come first: byte 0x3f adds "3f".
    name += hex[byte >> 4];
    name += hex[byte & 15];
  }
  return name;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

os::basic_result<std::string, no_alarm_folder> alarm_folder(const os::path_lookup& variable) {
  for (const std::string_view name : {"TORV_HOME", "HOME", "USERPROFILE"}) {
    const auto value = non_empty(variable, name);
    if (!value.is_set()) continue;
    if (value.kind == os::path_setting_kind::not_a_path) {
      return no_alarm_folder{std::string(name) +
                             " is set to a value that is not valid text and names no folder"};
    }
    if (name == "TORV_HOME") return os::join_path(value.path, "alarms");
    return os::join_path(os::join_path(value.path, "torv"), "alarms");
  }
  return no_alarm_folder{"set TORV_HOME, HOME or USERPROFILE"};
}

std::string alarm_path(std::string_view folder, std::string_view id) {
  return os::join_path(folder, std::string(id) + std::string(file_suffix));
}

// The blank line ends the header, so the body is written raw and may hold blank lines or lines
// such as "id: x" itself. The id is written raw too and must not hold a line break, which
// accept_id rules out.
std::string alarm_file_text(const stored_alarm& alarm) {
  std::string text(first_line);
  text += "id: " + alarm.id + "\n";
  text += "due: " + format_utc(alarm.due) + "\n";
  text += "\n";
  text += alarm.body;
  return text;
}

std::optional<stored_alarm> read_alarm_file_text(std::string_view text) {
  if (!text.starts_with(first_line)) return std::nullopt;
  text.remove_prefix(first_line.size());
  stored_alarm alarm;
  bool has_id = false;
  bool has_due = false;
  // Each pass cuts one header line off `text`, until the blank line leaves just the body. Lines
  // with other prefixes are skipped, a repeated field takes its last value, and text that runs out
  // before the blank line counts as damaged.
  while (true) {
    const auto line_end = text.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end + 1);
    if (line.empty()) break;
    if (line.starts_with("id: ")) {
      alarm.id = std::string(line.substr(4));
      has_id = true;
    } else if (line.starts_with("due: ")) {
      // alarm_file_text writes absolute times, for which the `now` passed here plays no part.
      const auto due = parse_due_time(line.substr(5), utc_seconds{});
      if (!due) return std::nullopt;
      alarm.due = *due;
      has_due = true;
    }
  }
  if (!has_id || !has_due) return std::nullopt;
  alarm.body = std::string(text);
  return alarm;
}

os::result<save_outcome> save_alarm(std::string_view folder, const stored_alarm& alarm,
                                    bool replace) {
  if (auto made = os::create_private_folders(folder); !made) return made.failure();
  auto name = temporary_name(alarm.id);
  if (!name) return name.failure();
  // The temporary file sits in the target folder itself, so publishing needs no move between file
  // systems.
  const std::string temporary = os::join_path(folder, *name);
  if (auto written = os::write_new_private_file(temporary, alarm_file_text(alarm)); !written) {
    return written.failure();
  }
  const std::string path = alarm_path(folder, alarm.id);
  save_outcome outcome = save_outcome::created;
  auto published = os::publish_without_replacing(temporary, path);
  // The publish that can't overwrite is tried first even when `replace` is set, since its failure
  // is what tells a replaced alarm from a new one. Looking for the file beforehand instead would
  // let two writers both find the id free.
  if (!published && published.failure().kind == os::error_kind::already_exists) {
    if (!replace) {
      (void)os::remove_file(temporary);
      return save_outcome::already_exists;
    }
    outcome = save_outcome::replaced;
    published = os::publish_replacing(temporary, path);
  }
  if (!published) {
    (void)os::remove_file(temporary);
    return published.failure();
  }
  // The flush has to follow the publish, as it is the folder's new entry that must reach the disk.
  // A failure here comes after the alarm has taken its final name, so it doesn't mean that nothing
  // was stored.
  if (auto flushed = os::flush_folder(folder); !flushed) return flushed.failure();
  return outcome;
}

bool is_temporary_name(std::string_view name) {
  constexpr std::size_t digits = 2 * temporary_noise_bytes;
  // The least length is 1 + 5 + 12 = 18, which keeps the cuts below in range. It still allows an
  // empty id, which accept_id then refuses.
  if (name.size() < 1 + temporary_marker.size() + digits || name.front() != '.') return false;
  const std::string_view noise = name.substr(name.size() - digits);
  if (noise.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  name.remove_suffix(digits);
  if (!ends_with(name, temporary_marker)) return false;
  name.remove_suffix(temporary_marker.size());
  // The id check matters because remove_stale_temporaries deletes what this function accepts:
  // other dotted files must not match.
  return accept_id(name.substr(1)).ok();
}

void remove_stale_temporaries(std::string_view folder, utc_seconds now) {
  auto names = os::list_directory(folder);
  if (!names) return;
  for (const auto& name : *names) {
    if (!is_temporary_name(name)) continue;
    const std::string path = os::join_path(folder, name);
    auto written = os::last_write_time(path);
    // The age test spares a writer that is still at work. A file whose write time can't be read is
    // kept.
    if (written && *written < now - stale_age) (void)os::remove_file(path);
  }
}

os::result<alarm_listing> load_alarms(std::string_view folder) {
  alarm_listing listing;
  auto names = os::list_directory(folder);
  if (!names) {
    if (names.failure().kind != os::error_kind::not_found) return names.failure();
    // Not made yet, or made impossible by what stands on its path.
    if (auto could = os::check_folder_can_be_made(folder); !could) return could.failure();
    return listing;
  }
  for (const auto& name : *names) {
    if (name.starts_with(".") || !ends_with(name, file_suffix)) continue;
    // Asking for one byte more than the limit shows that a file is too long without reading all of
    // it.
    auto text = os::read_regular_file_prefix(os::join_path(folder, name), longest_file + 1);
    std::optional<stored_alarm> alarm;
    // A failed read, an overlong file and damaged text all leave `alarm` empty, so one bad entry
    // is listed by name and the rest still load.
    if (text && text->size() <= longest_file) alarm = read_alarm_file_text(*text);
    if (alarm) {
      listing.alarms.push_back(std::move(*alarm));
    } else {
      listing.unreadable.push_back(name);
    }
  }
  std::sort(listing.alarms.begin(), listing.alarms.end(), [](const auto& a, const auto& b) {
    return a.due != b.due ? a.due < b.due : a.id < b.id;
  });
  std::sort(listing.unreadable.begin(), listing.unreadable.end());
  return listing;
}

}  // namespace vell
