/*
 * Collects the report files named by the environment, stopping at the first value refused. Paths
 * are compared here by spelling alone; other names for one file are left to distinct_report_files.
 */
#include "runner/settings/report_file_settings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace docket {

settings_result<std::vector<report_file>> report_file_settings(const settings_reader& reader) {
  std::vector<report_file> files;
  // Both XML variables come before the JSON one, so a clash of formats below is always an event
  // stream meeting the XML report, as the message says.
  for (auto [row, format] : {std::pair{&variables::junit_file, report_format::junit},
                             std::pair{&variables::bazel_xml_file, report_format::junit},
                             std::pair{&variables::json_file, report_format::json}}) {
    settings_result<std::optional<std::string>> path = reader.read(*row);
    if (!path) return std::move(path.failure());
    // An unset variable asks for no report.
    if (!*path) continue;
    const auto same = std::ranges::find(files, **path, &report_file::path);
    // Two writers on one path would interleave their bytes; the same path is written once.
    if (same != files.end() && same->format == format) continue;
    if (same != files.end()) {
      return parse_error{std::string(row->name) + " is `" + **path +
                             "`, the file the XML report is written to; name another file.",
                         source_location::current()};
    }
    files.push_back({std::move(**path), format, std::string(row->name)});
  }
  return files;
}

}  // namespace docket
