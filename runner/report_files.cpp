// Report files: a file sink, a writer that owns it, and the list of files still unfinished.

#include "runner/report_files.h"

#include <chrono>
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
#include "runner/report/text_sink.h"
#include "runner/report/writers.h"

namespace docket {

namespace {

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

/// An I/O error about one report file, naming it.
io_error file_error(const std::string& path, const os::error& failure) {
  return io_error{"report file " + os::debug_quote(path) + ": " + os::error_text(failure)};
}

/// A report file open for writing; each write reaches the system before it returns.
class file_sink final : public text_sink {
 public:
  file_sink(std::string path, os::file_writer file)
      : path_(std::move(path)), file_(std::move(file)) {}

  io_status write(std::string_view bytes) override {
    if (const os::status written = file_.write_all(bytes); !written) {
      return file_error(path_, written.failure());
    }
    return os::success();
  }

  /// Closes the file, reporting what the close reports (a delayed write error, say).
  io_status close() {
    if (const os::status closed = file_.close(); !closed)
      return file_error(path_, closed.failure());
    return os::success();
  }

 private:
  std::string path_;
  os::file_writer file_;
};

/// The format's writer on a file it owns; the file is closed once the run's report ends.
class report_file_writer final : public report_writer {
 public:
  report_file_writer(std::unique_ptr<file_sink> sink, report_format format, bool show_output)
      : sink_(std::move(sink)),
        format_writer_(format == report_format::json ? make_json_writer(*sink_, show_output)
                                                     : make_xml_writer(*sink_, show_output)) {}

  io_status run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) override {
    return format_writer_->run_start(total, shuffle_seed);
  }
  io_status case_start(const planned_case& planned) override {
    return format_writer_->case_start(planned);
  }
  io_status case_slow(const planned_case& planned, std::chrono::nanoseconds running_for) override {
    return format_writer_->case_slow(planned, running_for);
  }
  io_status case_result(const completed_case& result) override {
    return format_writer_->case_result(result);
  }
  io_status run_end(const run_summary& summary) override {
    if (io_status written = format_writer_->run_end(summary); !written) return written;
    return sink_->close();
  }
  io_status listing_start() override { return format_writer_->listing_start(); }
  io_status case_listed(const planned_case& planned, std::string_view kind_word) override {
    return format_writer_->case_listed(planned, kind_word);
  }
  io_status listing_end(std::size_t tests, std::size_t benchmarks) override {
    if (io_status written = format_writer_->listing_end(tests, benchmarks); !written) {
      return written;
    }
    return sink_->close();
  }

 private:
  std::unique_ptr<file_sink> sink_;
  std::unique_ptr<report_writer> format_writer_;
};

}  // namespace

io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output) {
  std::vector<std::unique_ptr<report_writer>> writers;
  for (const report_file& file : files) {
    std::lock_guard guard(unfinished().lock);
    if (unfinished().closed) {
      return io_error{"report file " + os::debug_quote(file.path) +
                      ": the process is ending: no report file is made now"};
    }
    os::result<os::file_writer> opened = os::file_writer::create(file.path);
    if (!opened) return file_error(file.path, opened.failure());
    // Only a regular file is a report to take back: a device or a pipe (/dev/stdout, say) is
    // written to but never removed.
    if (os::is_regular_file(file.path)) unfinished().paths.push_back(file.path);
    writers.push_back(std::make_unique<report_file_writer>(
        std::make_unique<file_sink>(file.path, std::move(*opened)), file.format, show_output));
  }
  return writers;
}

void keep_report_files() {
  std::lock_guard guard(unfinished().lock);
  unfinished().paths.clear();
}

}  // namespace docket
