// The suite's table and its reading.

#include "support/suite_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "os/filesystem.h"
#include "os/target.h"
#include "runner/settings/field_binding.h"

namespace intake {

namespace {

// Turns the environment, seen only through the reader it is handed, into one `suite_settings`
// value, and holds the value that the cases share. The reading runs in a fixed order (name slips,
// homes, launcher, limits, tool names) and stops at the first refusal, which is returned in place
// of the settings. A refused tool path is the exception: it travels inside the value. The shared
// value has no lock, so a store must not overlap with a case that reads it.
constexpr std::string_view tool_prefix = "INTAKE_TOOL_";

// For the triple `x86_64-pc-windows-msvc` this gives INTAKE_TARGET_X86_64_PC_WINDOWS_MSVC_RUNNER;
// digits and underscores pass through unchanged.
std::string launcher_name() {
  std::string name = "INTAKE_TARGET_";
  for (char c : os::target_triple()) {
    name += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name + "_RUNNER";
}

// Each single space ends a word and there is no quoting: two spaces in a row give an empty word
// between them, and a path that holds a space is split.
std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> words;
  for (;;) {
    const auto space = text.find(' ');
    words.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) return words;
    text.remove_prefix(space + 1);
  }
}

/// The first regular file named `program` (with the platform's executable suffix) in a folder of
/// `search_path`; an empty entry is the working folder, as a shell takes it.
std::optional<std::string> program_on_search_path(std::string_view program,
                                                  const std::optional<std::string>& search_path) {
  if (!search_path) return std::nullopt;
  // Windows paths hold `:` after the drive letter, so lists of them are separated by `;`.
  const char separator = os::path_separator == '\\' ? ';' : ':';
  const std::string file = std::string(program) + std::string(os::executable_suffix());
  std::string_view folders = *search_path;
  for (;;) {
    const auto end = folders.find(separator);
    const std::string_view folder = folders.substr(0, end);
    const std::string candidate = os::join_path(folder.empty() ? "." : folder, file);
    if (os::is_regular_file(candidate)) return candidate;
    if (end == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(end + 1);
  }
}

/// Whole seconds as a duration; beyond what the steady clock can add means "never" in practice.
std::chrono::seconds as_seconds(std::uint64_t count) {
  // 2^32 s is about 4.3e18 ns, which still fits a signed 64-bit count of nanoseconds with room to
  // add a start time. The smaller value is taken while both are unsigned, so a huge count cannot
  // turn negative in the cast.
  constexpr std::uint64_t longest = std::uint64_t{1} << 32;  // over a century
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(count, longest)));
}

docket::settings_result<launch_limits> read_launch_limits(
    const docket::settings_reader& reader, std::chrono::steady_clock::time_point started,
    docket::source_location where) {
  launch_limits limits;
  const auto per_launch = reader.read(suite_variables::launch_timeout, where);
  if (!per_launch) return per_launch.failure();
  // The first `*` opens the result, the second the optional; an absent value leaves the launch
  // without a limit.
  if (*per_launch) limits.per_launch = as_seconds(**per_launch);
  const auto test_timeout = reader.read(suite_variables::test_timeout, where);
  if (!test_timeout) return test_timeout.failure();
  if (*test_timeout) {
    limits.test_timeout = as_seconds(**test_timeout);
    limits.deadline_margin = deadline_margin_of(limits.test_timeout);
    // A timeout of 1 s has a margin of 2 s; without the floor of 0 the deadline would fall before
    // `started`.
    limits.run_deadline =
        started + std::max<std::chrono::milliseconds>(std::chrono::milliseconds(0),
                                                      limits.test_timeout - limits.deadline_margin);
  }
  // Looked for whether or not a limit is set.
  limits.debugger = program_on_search_path("gdb", reader.read(suite_variables::search_path, where));
  return limits;
}

// Built on first use, so the defaults are there before any store.
suite_settings& stored() {
  static suite_settings value;
  return value;
}

}  // namespace

// The view points into a static string, so it stays valid, and the table's rows can ask for it
// while statics are still being initialized.
std::string_view launcher_variable_name() {
  static const std::string name = launcher_name();
  return name;
}

// Milliseconds keep the fraction of the tenth: 25 s gives 2.5 s, where whole seconds would give 2
// s.
std::chrono::milliseconds deadline_margin_of(std::chrono::seconds test_timeout) {
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(2),
                                             std::chrono::milliseconds(test_timeout) / 10);
}

docket::settings_result<suite_settings> read_suite_settings(
    const docket::settings_reader& reader, std::chrono::steady_clock::time_point started,
    docket::source_location where) {
  const std::array<docket::table_names, 2> tables{docket::runner_variable_names,
                                                  suite_variable_names};
  // Comes before any value is read, so a misspelled variable is reported instead of being passed
  // over as unset.
  if (std::optional<docket::parse_error> slip = reader.name_slip(tables, where)) {
    return std::move(*slip);
  }
  suite_settings settings;
  const auto keep = reader.read(suite_variables::keep_homes, where);
  if (!keep) return keep.failure();
  // Set at all, empty or not: that is what tells a Bazel run.
  const auto outputs = reader.read(suite_variables::outputs, where);
  const bool under_bazel = !outputs || outputs->has_value();
  home_settings& homes = settings.homes;
  // The last branch is the word `none`: the reading has already refused anything outside
  // `keep_words`.
  homes.policy = !*keep               ? (under_bazel ? keep_policy::failed : keep_policy::none)
                 : **keep == "failed" ? keep_policy::failed
                 : **keep == "all"    ? keep_policy::all
                                      : keep_policy::none;
  if (homes.policy != keep_policy::none && under_bazel) {
    // A bad outputs folder is refused only here, once homes are to be kept; under `none` it goes
    // unused.
    if (!outputs) return outputs.failure();
    homes.destination = **outputs;
  }
  const std::array<docket::field_binding<home_settings>, 2> home_fields{
      docket::bind_field(suite_variables::scratch, &home_settings::scratch),
      docket::bind_field(suite_variables::temporary_folder, &home_settings::temporary_folder),
  };
  if (auto filled = docket::fill_fields(homes, home_fields, reader, where); !filled) {
    return std::move(filled.failure());
  }
  const auto launcher = reader.read(suite_variables::launcher, where);
  if (!launcher) return launcher.failure();
  if (*launcher) settings.tool.launcher = split_at_spaces(**launcher);
  // The tool variable's refusal is kept, not returned: each case tells it.
  const std::array<docket::field_binding<tool_settings>, 2> tool_fields{
      docket::bind_field(suite_variables::search_path, &tool_settings::search_path),
      docket::bind_field(suite_variables::tool, &tool_settings::named),
  };
  if (auto filled = docket::fill_fields(settings.tool, tool_fields, reader, where); !filled) {
    return std::move(filled.failure());
  }
  const auto limits = read_launch_limits(reader, started, where);
  if (!limits) return limits.failure();
  settings.limits = *limits;
  // The prefix is cut off, so INTAKE_TOOL_alpha is listed as `alpha`.
  for (std::string& name : reader.names_starting_with(tool_prefix)) {
    settings.tool.named_tools.push_back(name.substr(tool_prefix.size()));
  }
  return settings;
}

const suite_settings& suite_settings_in_use() { return stored(); }

// Assigns into the same object, so references from `suite_settings_in_use` stay valid and show the
// new values.
void use_suite_settings(suite_settings settings) { stored() = std::move(settings); }

}  // namespace intake
