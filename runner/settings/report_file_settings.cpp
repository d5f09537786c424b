// The report-file variables.

#include "runner/settings/report_file_settings.h"

#include <optional>
#include <string>

namespace docket {

settings_result<std::vector<report_file>> report_file_settings(const settings_reader& reader) {
  std::vector<report_file> files;
  const auto junit_read = reader.path(variables::junit_file);
  if (!junit_read) return junit_read.failure();
  const auto bazel_xml_read = reader.path(variables::bazel_xml_file);
  if (!bazel_xml_read) return bazel_xml_read.failure();
  const auto json_read = reader.path(variables::json_file);
  if (!json_read) return json_read.failure();
  const std::optional<std::string>& junit = *junit_read;
  const std::optional<std::string>& bazel_xml = *bazel_xml_read;
  const std::optional<std::string>& json = *json_read;
  if (junit)
    files.push_back({*junit, report_format::junit, std::string(name_of(variables::junit_file))});
  // Two writers on one path would interleave their bytes; the same path is written once.
  if (bazel_xml && bazel_xml != junit)
    files.push_back(
        {*bazel_xml, report_format::junit, std::string(name_of(variables::bazel_xml_file))});
  if (json) {
    for (const report_file& file : files) {
      if (file.path == *json) {
        return parse_error{std::string(name_of(variables::json_file)) + " is `" + *json +
                               "`, the file the XML report is written to; name another file.",
                           source_location::current()};
      }
    }
    files.push_back({*json, report_format::json, std::string(name_of(variables::json_file))});
  }
  return files;
}

}  // namespace docket
