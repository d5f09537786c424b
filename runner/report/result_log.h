#pragma once
// The result log named by --logfile: one line per case result or listed case.

#include <memory>
#include <string>

#include "runner/report/report_writer.h"

namespace docket {

/// Creates the result log's file, or empties it when it exists. The log is one more report
/// writer and owns its file, which finish closes; every line is written through to the file
/// at once:
/// - case_result: "ok name", "failed name", "failed: message name", ... with " <0.123s>"
///   when the case was timed;
/// - case_listed: "test name" / "benchmark name".
/// It writes nothing for the other events.
io_result<std::unique_ptr<report_writer>> open_result_log(const std::string& path);

}  // namespace docket
