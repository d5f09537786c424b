// The sinks of report files: written whole under a temporary name and put in place, or (a
// device, a FIFO, a link) written directly; and the temporary files an early end removes.

#include "runner/report_file_sink.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/debug_quote.h"
#include "os/error.h"
#include "os/file_identity.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "os/interrupt.h"
#include "os/random.h"
#include "os/store_file.h"
#include "runner/early_exit.h"
#include "runner/report/file_sink.h"

namespace docket {

namespace {

/// A report this run put in place, and the file it put there.
struct published_file {
  std::string path;
  os::file_identity identity;
};

/// The temporary files of reports not yet in place, and the reports put in place. An early end
/// of the process removes the temporary files and closes the list, so that no file is made
/// after that; a stop request takes the reports put in place too.
struct unfinished_files {
  std::mutex lock;
  bool closed = false;
  std::vector<std::string> paths;
  std::vector<published_file> published;
};

void remove_unfinished_files();

unfinished_files& unfinished() {
  static unfinished_files files;
  static std::once_flag registered;
  std::call_once(registered, [] { add_early_exit_step(remove_unfinished_files); });
  return files;
}

// Registered when the program starts, not when the first report file is made: a stop that
// comes before then takes its steps at once, and a file made after that would be nobody's to
// remove (and the list, never closed, would let it be made).
[[maybe_unused]] const bool registered_at_start = (unfinished(), true);

void remove_unfinished_files() {
  std::vector<std::string> paths;
  std::vector<published_file> published;
  {
    std::lock_guard guard(unfinished().lock);
    unfinished().closed = true;
    paths = std::move(unfinished().paths);
    unfinished().paths.clear();
    published = std::move(unfinished().published);
    unfinished().published.clear();
  }
  // Best effort: the process is ending and has no one left to tell. Each is a file this run
  // created under a name of its own.
  for (const std::string& path : paths) (void)os::remove_file(path);
  // A stopped run leaves no report, not even one put in place before the stop: its cases may
  // have failed only because the stop ended their tools. Only the file this run put there
  // goes, looked at without following a link; another run's report at the path stays.
  if (!os::stop_was_requested()) return;
  for (const published_file& file : published) {
    if (os::identity_of_entry(file.path) == file.identity) (void)os::remove_file(file.path);
  }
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
    io_status outcome = io_error{file_error_prefix(target_) + std::string(process_ending)};
    // Under the publication gate, so that an early end that has begun puts nothing in place,
    // and under the list's lock, so that its cleanup either removes the temporary file or
    // finds the report in place and known, never half of each.
    publish_unless_ending([&] {
      std::lock_guard guard(unfinished().lock);
      if (unfinished().closed) return;
      const std::optional<os::file_identity> identity = os::identity_of_entry(staging_);
      if (!identity) {
        outcome = io_error{file_error_prefix(target_) + "its temporary file " +
                           os::debug_quote(staging_) + " is gone"};
        return;
      }
      if (const os::status placed = os::publish_replacing(staging_, target_); !placed) {
        outcome = failure(placed.failure());
        return;
      }
      std::erase(unfinished().paths, staging_);
      unfinished().published.push_back({target_, *identity});
      placed_ = true;
      outcome = os::success();
    });
    return outcome;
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

}  // namespace

io_result<std::unique_ptr<text_sink>> open_report_file_sink(const std::string& path) {
  const std::string prefix = file_error_prefix(path);
  std::lock_guard guard(unfinished().lock);
  if (unfinished().closed) return io_error{prefix + std::string(process_ending)};
  const os::entry_kind kind = os::entry_kind_of(path);
  if (kind != os::entry_kind::regular_file && kind != os::entry_kind::absent) {
    // A device, a FIFO, a link or a folder: written to (or refused) as it is, never removed.
    os::result<os::file_writer> opened = os::file_writer::create(path);
    if (!opened) return io_error{prefix + os::error_text(opened.failure())};
    return std::unique_ptr<text_sink>(std::make_unique<file_sink>(std::move(*opened), prefix));
  }
  // An earlier run's report does not outlive the start of this one.
  if (kind == os::entry_kind::regular_file) {
    if (const os::status removed = os::remove_file(path);
        !removed && removed.failure().kind != os::error_kind::not_found) {
      return io_error{prefix + os::error_text(removed.failure())};
    }
  }
  auto staging = create_staging_file(path);
  if (!staging) return io_error{prefix + os::error_text(staging.failure())};
  unfinished().paths.push_back(staging->first);
  return std::unique_ptr<text_sink>(std::make_unique<staged_file_sink>(
      path, std::move(staging->first), std::move(staging->second)));
}

}  // namespace docket
