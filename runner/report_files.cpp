// Report files: the writers on them, and the list of files still unfinished.

#include "runner/report_files.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "os/debug_quote.h"
#include "os/error.h"
#include "os/file_identity.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "os/random.h"
#include "os/store_file.h"
#include "runner/early_exit.h"
#include "runner/report/file_sink.h"
#include "runner/report/writers.h"

namespace docket {

namespace {

constexpr std::string_view junit_file_variable = "DOCKET_JUNIT_FILE";
constexpr std::string_view bazel_xml_variable = "XML_OUTPUT_FILE";
constexpr std::string_view json_file_variable = "DOCKET_JSON_FILE";

/// The temporary files of reports not yet in place. An early end of the process removes them
/// and closes the list, so that no file is made or put in place after that.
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
  // Best effort: the process is ending and has no one left to tell. Each is a file this run
  // created under a name of its own.
  for (const std::string& path : paths) (void)os::remove_file(path);
}

/// What an I/O error about one report file starts with: the file's name.
std::string file_error_prefix(const std::string& path) {
  return "report file " + os::debug_quote(path) + ": ";
}

constexpr std::string_view process_ending = "the process is ending: no report file is made now";

/// A report written under a temporary name beside its file and put in place by finish.
class staged_file_sink final : public text_sink {
 public:
  staged_file_sink(std::string target, std::string staging, os::file_writer file)
      : target_(std::move(target)), staging_(std::move(staging)), file_(std::move(file)) {}
  staged_file_sink(const staged_file_sink&) = delete;
  staged_file_sink& operator=(const staged_file_sink&) = delete;

  /// A report let go of before it was put in place takes its temporary file with it.
  ~staged_file_sink() override {
    if (placed_) return;
    (void)file_.close();
    std::lock_guard guard(unfinished().lock);
    const auto erased = std::erase(unfinished().paths, staging_);
    // Not on the list: an early end has removed it already.
    if (erased != 0) (void)os::remove_file(staging_);
  }

  io_status write(std::string_view bytes) override {
    if (const os::status written = file_.write_all(bytes); !written) {
      return failure(written.failure());
    }
    return os::success();
  }

  io_status finish() override {
    if (const os::status closed = file_.close(); !closed) return failure(closed.failure());
    // Under the list's lock, so that an early end either removes the temporary file or finds
    // the report already in place, never half of each.
    std::lock_guard guard(unfinished().lock);
    if (unfinished().closed)
      return io_error{file_error_prefix(target_) + std::string(process_ending)};
    if (const os::status placed = os::publish_replacing(staging_, target_); !placed) {
      return failure(placed.failure());
    }
    std::erase(unfinished().paths, staging_);
    placed_ = true;
    return os::success();
  }

 private:
  io_error failure(const os::error& failure) const {
    return io_error{file_error_prefix(target_) + os::error_text(failure)};
  }

  std::string target_;
  std::string staging_;
  os::file_writer file_;
  bool placed_ = false;
};

/// Creates a file of a name no one else uses beside `target`, for its report to be written
/// to; the caller holds the list's lock and registers it.
os::result<std::pair<std::string, os::file_writer>> create_staging_file(const std::string& target) {
  const std::string folder = os::parent_path(target);
  os::error last{};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint64_t random = 0;
    if (os::status filled = os::fill_random(&random, sizeof random); !filled) {
      return filled.failure();
    }
    char hex[17] = {};
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    std::string staging =
        os::join_path(folder, "." + os::last_component(target) + ".partial-" + hex);
    os::result<os::file_writer> created = os::file_writer::create_new(staging);
    if (created) return std::pair{std::move(staging), std::move(*created)};
    last = created.failure();
    if (last.kind != os::error_kind::already_exists) break;
  }
  return last;
}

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

/// Opens one report file's sink, as open_report_files describes.
io_result<std::unique_ptr<text_sink>> open_sink(const report_file& file) {
  const std::string prefix = file_error_prefix(file.path);
  std::lock_guard guard(unfinished().lock);
  if (unfinished().closed) return io_error{prefix + std::string(process_ending)};
  const os::entry_kind kind = os::entry_kind_of(file.path);
  if (kind != os::entry_kind::regular_file && kind != os::entry_kind::absent) {
    // A device, a FIFO, a link or a folder: written to (or refused) as it is, never removed.
    os::result<os::file_writer> opened = os::file_writer::create(file.path);
    if (!opened) return io_error{prefix + os::error_text(opened.failure())};
    return std::unique_ptr<text_sink>(std::make_unique<file_sink>(std::move(*opened), prefix));
  }
  // An earlier run's report does not outlive the start of this one.
  if (kind == os::entry_kind::regular_file) {
    if (const os::status removed = os::remove_file(file.path);
        !removed && removed.failure().kind != os::error_kind::not_found) {
      return io_error{prefix + os::error_text(removed.failure())};
    }
  }
  auto staging = create_staging_file(file.path);
  if (!staging) return io_error{prefix + os::error_text(staging.failure())};
  unfinished().paths.push_back(staging->first);
  return std::unique_ptr<text_sink>(std::make_unique<staged_file_sink>(
      file.path, std::move(staging->first), std::move(staging->second)));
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
  if (junit) files.push_back({*junit, report_format::junit, std::string(junit_file_variable)});
  // Two writers on one path would interleave their bytes; the same path is written once.
  if (bazel_xml && bazel_xml != junit) {
    files.push_back({*bazel_xml, report_format::junit, std::string(bazel_xml_variable)});
  }
  if (json) {
    for (const report_file& file : files) {
      if (file.path == *json) {
        return parse_error{std::string(json_file_variable) + " is `" + *json +
                               "`, the file the XML report is written to; name another file.",
                           source_location::current()};
      }
    }
    files.push_back({*json, report_format::json, std::string(json_file_variable)});
  }
  return files;
}

io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output,
    const std::optional<std::string>& log_path) {
  io_result<std::vector<report_file>> distinct = distinct_files(files, log_path);
  if (!distinct) return distinct.failure();
  std::vector<std::unique_ptr<report_writer>> writers;
  for (const report_file& file : *distinct) {
    io_result<std::unique_ptr<text_sink>> sink = open_sink(file);
    if (!sink) return sink.failure();
    writers.push_back(file.format == report_format::json
                          ? make_json_writer(std::move(*sink), show_output)
                          : make_xml_writer(std::move(*sink), show_output));
  }
  return writers;
}

}  // namespace docket
