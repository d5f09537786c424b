#pragma once
// The result log named by --logfile: one line per case result or listed case.

#include <memory>
#include <string>

#include "runner/report/report_writer.h"
#include "runner/report/text_sink.h"

namespace docket {

/// The result log on `sink` (its file made by the writers' factory, runner/open_writers.h).
/// The log is one more report writer and owns its sink, which finish finishes; every line is
/// one write:
/// - case_result: "ok name", "failed name", "failed: message name", ... with " <0.123s>"
///   when the case was timed;
/// - case_listed: "test name" / "benchmark name".
/// It writes nothing for the other events.
std::unique_ptr<report_writer> make_result_log(std::unique_ptr<text_sink> sink);

}  // namespace docket
