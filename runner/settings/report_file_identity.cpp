#include "runner/settings/report_file_identity.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "os/file_identity.h"
#include "os/filesystem.h"

namespace docket {

namespace {

/// Where a name leads, for telling whether two names are one file: the file's identity when
/// one is there, otherwise (links followed as far as they lead) its folder's identity and its
/// last component, and its spelling for a folder that cannot be looked at.
struct name_identity {
  std::optional<os::file_identity> file;
  std::optional<os::file_identity> folder;
  std::string last_component;
  std::string spelling;

  bool same_as(const name_identity& other) const {
    if (file || other.file) return file && other.file && *file == *other.file;
    if (!folder || !other.folder) return spelling == other.spelling;
    return *folder == *other.folder && last_component == other.last_component;
  }
};

name_identity identity_of_name(std::string path) {
  name_identity identity;
  identity.file = os::identity_of(path);
  if (identity.file) return identity;
  // A link to nothing yet leads where its target will be made; a loop ends the walk.
  for (int hops = 0; hops < 40; ++hops) {
    const std::optional<std::string> target = os::link_target(path);
    if (!target) break;
    path = os::is_absolute_path(*target) ? *target : os::join_path(os::parent_path(path), *target);
  }
  const std::string folder = os::parent_path(path);
  identity.folder = os::identity_of(folder.empty() ? "." : folder);
  identity.last_component = os::last_component(path);
  identity.spelling = path;
  return identity;
}

/// "SETTING (`path`)", for a refusal.
std::string named(const report_file& file) { return file.setting + " (`" + file.path + "`)"; }

parse_error refusal(std::string message) {
  return parse_error{std::move(message) + "; name another file.", source_location::current()};
}

}  // namespace

settings_result<std::vector<report_file>> distinct_report_files(
    const std::vector<report_file>& files, const std::optional<std::string>& log_path) {
  const std::optional<os::file_identity> standard_output = os::standard_output_identity();
  std::optional<name_identity> log;
  if (log_path) log = identity_of_name(*log_path);
  std::vector<report_file> kept;
  std::vector<name_identity> kept_identities;
  for (const report_file& file : files) {
    const name_identity identity = identity_of_name(file.path);
    if (standard_output && identity.file == standard_output) {
      return refusal(named(file) + " is standard output, where the console report goes");
    }
    if (log && identity.same_as(*log)) {
      return refusal(named(file) + " is the file --logfile (`" + *log_path + "`) writes");
    }
    const auto same = std::ranges::find_if(
        kept_identities, [&](const name_identity& other) { return identity.same_as(other); });
    if (same != kept_identities.end()) {
      const report_file& other = kept[static_cast<std::size_t>(same - kept_identities.begin())];
      // Two XML settings on one file ask for the same report: it is written once.
      if (file.format == report_format::junit && other.format == file.format) continue;
      return refusal(named(file) + " is the file " + named(other) + " names");
    }
    kept.push_back(file);
    kept_identities.push_back(identity);
  }
  return kept;
}

}  // namespace docket
