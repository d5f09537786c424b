#pragma once
// The XML report and the event stream written to files in the same run as the console report.

#include <memory>
#include <string>
#include <vector>

#include "os/environment.h"
#include "runner/parse_error.h"
#include "runner/records/options.h"
#include "runner/report/report_writer.h"

namespace docket {

/// One report file a run writes: its path as given and its format (json or junit).
struct report_file {
  std::string path;
  report_format format = report_format::junit;
};

/// The report files the environment asks for: DOCKET_JUNIT_FILE and XML_OUTPUT_FILE (the XML
/// report; one file when both name the same path) and DOCKET_JSON_FILE (the event stream). An
/// empty value, one that cannot name a file (Windows: not text), or an event stream on the XML
/// report's path is refused with a message naming the variable; none is taken for unset.
settings_result<std::vector<report_file>> report_file_settings(const os::path_lookup& lookup);

/// Creates (or empties) each file and returns one report writer per file, which owns the file
/// and writes what --format json or --format junit prints for the same run with the same
/// `show_output`; its finish closes the file. An I/O error names the file. Until keep_report_files
/// is called, the files are removed when the process ends early (a failed write, an abort, an
/// interrupt), so no half-written report is left behind.
io_result<std::vector<std::unique_ptr<report_writer>>> open_report_files(
    const std::vector<report_file>& files, bool show_output);

/// The run ended with its report whole: the files opened so far stay when the process ends.
void keep_report_files();

}  // namespace docket
