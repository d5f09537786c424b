#pragma once
// The XML report and the event stream written to files in the same run as the console report.

#include <memory>
#include <string>
#include <vector>

#include "runner/records/options.h"
#include "runner/report/report_writer.h"

namespace docket {

/// Creates (or empties) each file and returns one report writer per file, which writes what
/// --format json or --format junit prints for the same run with the same `show_output`. An
/// I/O error names the file. Until keep_report_files is called, the files are removed when the
/// process ends early (a failed write, an abort, an interrupt), so no half-written report is
/// left behind.
io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output);

/// The run ended with its report whole: the files opened so far stay when the process ends.
void keep_report_files();

}  // namespace docket
