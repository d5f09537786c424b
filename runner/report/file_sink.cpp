// The file sinks: written directly, or staged under a claimed name and put in place; the
// staging files an early end removes, and those a killed run left.

#include "runner/report/file_sink.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "os/claimed_file.h"
#include "os/debug_quote.h"
#include "os/error.h"
#include "os/file_identity.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "os/interrupt.h"
#include "os/random.h"
#include "os/store_file.h"
#include "runner/run_record/run_record.h"

namespace docket {

namespace {

/// What an I/O error about the report file at `path` reads.
io_error file_error(const std::string& path, std::string_view why) {
  return io_error{"report file " + os::debug_quote(path) + ": " + std::string(why)};
}

constexpr std::string_view process_ending = "the process is ending: no report file is made now";

/// A report file's sink; only finish tells the two modes apart.
class file_sink final : public text_sink {
 public:
  /// Written directly.
  file_sink(std::string target, os::file_writer file)
      : target_(std::move(target)), file_(std::move(file)) {}
  /// Written to `staging`, claimed by `claim` and tracked by `undo`, and put in place by finish.
  file_sink(std::string target, os::file_writer file, std::string staging,
            std::shared_ptr<const os::claimed_file> claim, undo_token undo)
      : target_(std::move(target)),
        file_(std::move(file)),
        staging_(std::move(staging)),
        claim_(std::move(claim)),
        undo_(std::move(undo)) {}
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  /// A staged report let go of before it was put in place takes its staging file with it.
  ~file_sink() override {
    if (!claim_) return;
    (void)file_.close();
    release_with(undo_);
  }

  io_status write(std::string_view bytes) override {
    if (const os::status written = file_.write_all(bytes); !written) {
      return failure(os::error_text(written.failure()));
    }
    return os::success();
  }

  io_status finish() override {
    if (const os::status closed = file_.close(); !closed) {
      return failure(os::error_text(closed.failure()));
    }
    if (!claim_) return os::success();
    // An early end that has begun puts nothing in place; one that begins later either removes
    // the staging file or finds the report in place and known, never half of each.
    const hold_off_early_end held;
    if (!held) return failure(process_ending);
    const std::optional<os::file_identity> identity = os::identity_of_entry(staging_);
    if (!identity || identity != claim_->identity()) {
      return failure("its staging file " + os::debug_quote(staging_) + " is gone");
    }
    if (const os::status placed = os::publish_replacing(staging_, target_); !placed) {
      return failure(os::error_text(placed.failure()));
    }
    claim_.reset();
    undo_.reset();
    // A stopped run leaves no report, not even one put in place before the stop: its cases may
    // have failed only because the stop ended their tools. Only the file this run put there
    // goes, looked at without following a link; another run's report at the path stays. No one
    // holds that undo: it stays for an early end.
    (void)track_undo([target = target_, identity = *identity] {
      if (os::stop_was_requested() && os::identity_of_entry(target) == identity) {
        (void)os::remove_file(target);
      }
      return true;
    }).release();
    return os::success();
  }

 private:
  io_error failure(std::string_view why) const { return file_error(target_, why); }

  std::string target_;
  os::file_writer file_;
  std::string staging_;
  std::shared_ptr<const os::claimed_file> claim_;  ///< set while a staged report is unplaced
  undo_token undo_;                                ///< removes the staging file at an early end
};

/// The staging names of `target` start with this.
std::string staging_prefix(const std::string& target) {
  return "." + os::last_component(target) + ".partial-";
}

/// Removes the staging files of `target` that no live process claims: a killed run's.
void remove_abandoned_staging_files(const std::string& target) {
  const std::string folder = os::parent_path(target);
  const os::result<std::vector<std::string>> names =
      os::list_directory(folder.empty() ? "." : folder);
  if (!names) return;
  const std::string prefix = staging_prefix(target);
  for (const std::string& name : *names) {
    if (name.size() != prefix.size() + 16 || name.rfind(prefix, 0) != 0) continue;
    const std::string path = os::join_path(folder, name);
    if (os::entry_kind_of(path) != os::entry_kind::regular_file) continue;
    os::result<std::optional<os::claimed_file>> taken = os::claimed_file::claim_if_unclaimed(path);
    if (taken && *taken) (void)(*taken)->remove();
  }
}

/// A staging file beside `target`, created and claimed; a name that a removal of abandoned
/// files took before the claim held is given up for another.
struct staging_file {
  std::string path;
  os::file_writer file;
  std::shared_ptr<const os::claimed_file> claim;
};

os::result<staging_file> create_staging_file(const std::string& target) {
  const std::string folder = os::parent_path(target);
  os::error last{};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint64_t random = 0;
    if (os::status filled = os::fill_random(&random, sizeof random); !filled) {
      return filled.failure();
    }
    char hex[17] = {};
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    std::string path = os::join_path(folder, staging_prefix(target) + hex);
    os::result<os::file_writer> created = os::file_writer::create_new(path);
    if (!created) {
      last = created.failure();
      if (last.kind != os::error_kind::already_exists) break;
      continue;
    }
    os::result<os::claimed_file> claimed = os::claimed_file::claim(path);
    if (!claimed) {
      last = claimed.failure();
      continue;
    }
    // Still the file this process made: another run's removal did not take it first.
    if (os::identity_of_entry(path) != claimed->identity() || !claimed->identity()) continue;
    return staging_file{std::move(path), std::move(*created),
                        std::make_shared<const os::claimed_file>(std::move(*claimed))};
  }
  return last;
}

}  // namespace

io_result<std::unique_ptr<text_sink>> open_direct_file_sink(const std::string& path) {
  os::result<os::file_writer> opened = os::file_writer::create(path);
  if (!opened) return file_error(path, os::error_text(opened.failure()));
  return std::unique_ptr<text_sink>(std::make_unique<file_sink>(path, std::move(*opened)));
}

io_result<std::unique_ptr<text_sink>> open_report_file_sink(const std::string& path) {
  const os::entry_kind kind = os::entry_kind_of(path);
  if (kind != os::entry_kind::regular_file && kind != os::entry_kind::absent) {
    // A device, a FIFO, a link or a folder: written to (or refused) as it is, never removed;
    // opening a FIFO waits for its reader, so an early end is not held off meanwhile.
    return open_direct_file_sink(path);
  }
  // A staging file is made and tracked while an early end is held off: it never falls between.
  const hold_off_early_end held;
  if (!held) return file_error(path, process_ending);
  // An earlier run's report does not outlive the start of this one, nor a killed run's
  // staging files.
  if (kind == os::entry_kind::regular_file) {
    if (const os::status removed = os::remove_file(path);
        !removed && removed.failure().kind != os::error_kind::not_found) {
      return file_error(path, os::error_text(removed.failure()));
    }
  }
  remove_abandoned_staging_files(path);
  os::result<staging_file> staging = create_staging_file(path);
  if (!staging) return file_error(path, os::error_text(staging.failure()));
  // A file this run created under a name of its own, removed where it is.
  undo_token undo = track_undo([claim = staging->claim] {
    (void)claim->remove();
    return true;
  });
  return std::unique_ptr<text_sink>(
      std::make_unique<file_sink>(path, std::move(staging->file), std::move(staging->path),
                                  std::move(staging->claim), std::move(undo)));
}

}  // namespace docket
