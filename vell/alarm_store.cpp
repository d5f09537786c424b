#include "vell/alarm_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "os/filesystem.h"
#include "os/random.h"

namespace vell {
namespace {

constexpr std::string_view file_suffix = ".alarm";
constexpr std::string_view first_line = "vell-alarm 1\n";

std::optional<std::string> non_empty(const variable_lookup& variable, std::string_view name) {
  auto value = variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

/// A name for the file written before the rename. It starts with '.', which no id does,
/// so it never collides with an alarm and listings skip it.
std::string temporary_name(std::string_view id) {
  std::array<std::uint8_t, 6> noise{};
  std::string name = "." + std::string(id) + ".tmp-";
  static constexpr std::string_view hex = "0123456789abcdef";
  if (os::fill_random(noise.data(), noise.size())) {
    for (const auto byte : noise) {
      name += hex[byte >> 4];
      name += hex[byte & 15];
    }
  }
  return name;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::optional<std::string> alarm_folder(const variable_lookup& variable) {
  if (auto torv = non_empty(variable, "TORV_HOME")) return os::join_path(*torv, "alarms");
  auto home = non_empty(variable, "HOME");
  if (!home) home = non_empty(variable, "USERPROFILE");
  if (!home) return std::nullopt;
  return os::join_path(os::join_path(*home, "torv"), "alarms");
}

std::string alarm_path(std::string_view folder, std::string_view id) {
  return os::join_path(folder, std::string(id) + std::string(file_suffix));
}

bool alarm_exists(std::string_view folder, std::string_view id) {
  return os::path_exists(alarm_path(folder, id));
}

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
      const auto due = parse_due_time(line.substr(5), utc_seconds{});
      if (!std::holds_alternative<utc_seconds>(due)) return std::nullopt;
      alarm.due = std::get<utc_seconds>(due);
      has_due = true;
    }
  }
  if (!has_id || !has_due) return std::nullopt;
  alarm.body = std::string(text);
  return alarm;
}

os::status save_alarm(std::string_view folder, const stored_alarm& alarm) {
  if (auto made = os::create_directories(folder); !made) return made;
  const std::string temporary = os::join_path(folder, temporary_name(alarm.id));
  if (auto written = os::write_file(temporary, alarm_file_text(alarm)); !written) {
    (void)os::remove_file(temporary);
    return written;
  }
  if (auto renamed = os::rename_path(temporary, alarm_path(folder, alarm.id)); !renamed) {
    (void)os::remove_file(temporary);
    return renamed;
  }
  return os::success();
}

os::result<alarm_listing> load_alarms(std::string_view folder) {
  alarm_listing listing;
  if (!os::path_exists(folder)) return listing;
  auto names = os::list_directory(folder);
  if (!names) return names.failure();
  for (const auto& name : *names) {
    if (name.starts_with(".") || !ends_with(name, file_suffix)) continue;
    auto text = os::read_file(os::join_path(folder, name));
    std::optional<stored_alarm> alarm;
    if (text) alarm = read_alarm_file_text(*text);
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
