// Report files: which files the settings name, and the writers on them.

#include "runner/report_files.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/error.h"
#include "os/file_identity.h"
#include "os/filesystem.h"
#include "runner/report/writers.h"
#include "runner/report_file_sink.h"

namespace docket {

namespace {

/// Where a name leads, for telling whether two names are one file: the file's identity when
/// one is there, otherwise its folder's identity and its last component.
struct name_identity {
  std::optional<os::file_identity> file;
  std::optional<os::file_identity> folder;
  std::string last_component;

  bool same_as(const name_identity& other) const {
    if (file || other.file) return file && other.file && *file == *other.file;
    return folder && other.folder && *folder == *other.folder &&
           last_component == other.last_component;
  }
};

name_identity identity_of_name(const std::string& path) {
  name_identity identity;
  identity.file = os::identity_of(path);
  if (!identity.file) {
    const std::string folder = os::parent_path(path);
    identity.folder = os::identity_of(folder.empty() ? "." : folder);
    identity.last_component = os::last_component(path);
  }
  return identity;
}

/// "SETTING (`path`)", for a refusal.
std::string named(const std::string& setting, const std::string& path) {
  return setting + " (`" + path + "`)";
}

/// The files to write, each once, or the refusal of a file named twice.
io_result<std::vector<report_file>> distinct_files(const std::vector<report_file>& files,
                                                   const std::optional<std::string>& log_path) {
  const std::optional<os::file_identity> standard_output = os::standard_output_identity();
  std::optional<name_identity> log;
  if (log_path) log = identity_of_name(*log_path);
  std::vector<report_file> kept;
  std::vector<name_identity> kept_identities;
  for (const report_file& file : files) {
    const name_identity identity = identity_of_name(file.path);
    if (standard_output && identity.file && *identity.file == *standard_output) {
      return io_error{named(file.setting, file.path) +
                      " is standard output, where the console report goes; name another file."};
    }
    if (log && identity.same_as(*log)) {
      return io_error{named(file.setting, file.path) + " is the file --logfile (`" + *log_path +
                      "`) writes; name another file."};
    }
    bool written_already = false;
    for (std::size_t i = 0; i < kept.size() && !written_already; ++i) {
      if (!identity.same_as(kept_identities[i])) continue;
      // Two XML settings on one file ask for the same report: it is written once.
      if (file.format == report_format::junit && kept[i].format == report_format::junit) {
        written_already = true;
        continue;
      }
      return io_error{named(file.setting, file.path) + " is the file " +
                      named(kept[i].setting, kept[i].path) + " names; name another file."};
    }
    if (written_already) continue;
    kept.push_back(file);
    kept_identities.push_back(identity);
  }
  return kept;
}

}  // namespace

io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output,
    const std::optional<std::string>& log_path) {
  io_result<std::vector<report_file>> distinct = distinct_files(files, log_path);
  if (!distinct) return distinct.failure();
  std::vector<std::unique_ptr<report_writer>> writers;
  for (const report_file& file : *distinct) {
    io_result<std::unique_ptr<text_sink>> sink = open_report_file_sink(file.path);
    if (!sink) return sink.failure();
    writers.push_back(file.format == report_format::json
                          ? make_json_writer(std::move(*sink), show_output)
                          : make_xml_writer(std::move(*sink), show_output));
  }
  return writers;
}

}  // namespace docket
