#pragma once
// The XML report and the event stream written to files in the same run as the console report.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/records/options.h"
#include "runner/report/report_writer.h"

namespace docket {

/// One report writer per file, which owns the file and writes what --format json or
/// --format junit prints for the same run with the same `show_output`. What each file
/// guarantees (whole or absent; devices never removed) is open_report_file_sink's
/// (runner/report_file_sink.h).
///
/// Files are told apart by what they are, not by how they are spelled: two settings that name
/// one file are refused (two XML settings are written once), and so is a file that is
/// standard output or the result log at `log_path` (already made). Nothing is made before
/// the refusal. An I/O error names the file.
io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output,
    const std::optional<std::string>& log_path);

}  // namespace docket
