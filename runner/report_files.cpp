// Report files: the writers on them, and the list of files still unfinished.

#include "runner/report_files.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "os/debug_quote.h"
#include "os/error.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "runner/early_exit.h"
#include "runner/report/file_sink.h"
#include "runner/report/writers.h"

namespace docket {

namespace {

constexpr std::string_view junit_file_variable = "DOCKET_JUNIT_FILE";
constexpr std::string_view bazel_xml_variable = "XML_OUTPUT_FILE";
constexpr std::string_view json_file_variable = "DOCKET_JSON_FILE";

/// The report files that are not whole yet. An early end of the process removes them and
/// closes the list, so that no file is made after that.
struct unfinished_files {
  std::mutex lock;
  bool closed = false;
  std::vector<std::string> paths;
};

void remove_unfinished_files();

unfinished_files& unfinished() {
  static unfinished_files files;
  static std::once_flag registered;
  std::call_once(registered, [] { add_early_exit_step(remove_unfinished_files); });
  return files;
}

void remove_unfinished_files() {
  std::vector<std::string> paths;
  {
    std::lock_guard guard(unfinished().lock);
    unfinished().closed = true;
    paths = std::move(unfinished().paths);
    unfinished().paths.clear();
  }
  // Best effort: the process is ending and has no one left to tell.
  for (const std::string& path : paths) (void)os::remove_file(path);
}

/// What an I/O error about one report file starts with: the file's name.
std::string file_error_prefix(const std::string& path) {
  return "report file " + os::debug_quote(path) + ": ";
}

/// The path a file variable names, when it is set. A value that is set is a path or refused:
/// empty, or (on Windows) not text that can name a file.
settings_result<std::optional<std::string>> path_variable(std::string_view name,
                                                          const os::path_lookup& lookup) {
  os::path_setting value = lookup(name);
  if (!value.is_set()) return std::optional<std::string>{};
  if (value.kind == os::path_setting_kind::not_a_path) {
    return parse_error{std::string(name) +
                           " is set to a value that is not valid text, so it names no file; "
                           "set it to a path the system can convert, or unset it.",
                       source_location::current()};
  }
  if (value.path.empty()) {
    return parse_error{std::string(name) + " is ``, should be the path of a file to write.",
                       source_location::current()};
  }
  return std::optional<std::string>{std::move(value.path)};
}

}  // namespace

settings_result<std::vector<report_file>> report_file_settings(const os::path_lookup& lookup) {
  std::vector<report_file> files;
  const auto junit_read = path_variable(junit_file_variable, lookup);
  if (!junit_read) return junit_read.failure();
  const auto bazel_xml_read = path_variable(bazel_xml_variable, lookup);
  if (!bazel_xml_read) return bazel_xml_read.failure();
  const auto json_read = path_variable(json_file_variable, lookup);
  if (!json_read) return json_read.failure();
  const std::optional<std::string>& junit = *junit_read;
  const std::optional<std::string>& bazel_xml = *bazel_xml_read;
  const std::optional<std::string>& json = *json_read;
  if (junit) files.push_back({*junit, report_format::junit});
  // Two writers on one path would interleave their bytes; the same path is written once.
  if (bazel_xml && bazel_xml != junit) files.push_back({*bazel_xml, report_format::junit});
  if (json) {
    for (const report_file& file : files) {
      if (file.path == *json) {
        return parse_error{std::string(json_file_variable) + " is `" + *json +
                               "`, the file the XML report is written to; name another file.",
                           source_location::current()};
      }
    }
    files.push_back({*json, report_format::json});
  }
  return files;
}

io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output) {
  std::vector<std::unique_ptr<report_writer>> writers;
  for (const report_file& file : files) {
    std::lock_guard guard(unfinished().lock);
    if (unfinished().closed) {
      return io_error{file_error_prefix(file.path) +
                      "the process is ending: no report file is made now"};
    }
    os::result<os::file_writer> opened = os::file_writer::create(file.path);
    if (!opened) return io_error{file_error_prefix(file.path) + os::error_text(opened.failure())};
    // Only a regular file is a report to take back: a device or a pipe (/dev/stdout, say) is
    // written to but never removed.
    if (os::is_regular_file(file.path)) unfinished().paths.push_back(file.path);
    auto sink = std::make_unique<file_sink>(std::move(*opened), file_error_prefix(file.path));
    writers.push_back(file.format == report_format::json
                          ? make_json_writer(std::move(sink), show_output)
                          : make_xml_writer(std::move(sink), show_output));
  }
  return writers;
}

void keep_report_files() {
  std::lock_guard guard(unfinished().lock);
  unfinished().paths.clear();
}

}  // namespace docket
