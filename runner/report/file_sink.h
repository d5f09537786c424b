#pragma once
// Report text written to a file: directly, or whole under a staging name and put in place.

#include <memory>
#include <string>

#include "runner/report/text_sink.h"

namespace docket {

/// The sink of the result log at `path`: the file is created, or emptied, and written directly;
/// finish closes it. Every error of a file sink reads `report file "PATH": ` and the system's
/// words.
io_result<std::unique_ptr<text_sink>> open_direct_file_sink(const std::string& path);

/// The sink of the report file at `path`. Anything but a regular file or nothing (a device, a
/// FIFO, a link, which is followed) is written directly and never removed. A regular file or
/// a name with nothing there is written whole or not at all:
/// - what is there is removed now, and so is every staging file of `path` whose writer is
///   gone (a killed run's);
/// - the text goes to a staging file `.NAME.partial-<16 hex digits>` beside it, which this
///   process claims (os/claimed_file.h) from before its first byte until it is put in place
///   or removed: a staging file whose claim can be taken has no live writer, so a later run
///   removes it, and a live run's is never taken;
/// - finish closes it and renames it into place in one step, unless the process is ending;
/// - let go of before that, or at an early end (runner/run_record/run_record.h), the staging file
///   is removed from the folder it was made in, even when that folder's path has been given to
///   something else (a link, say) meanwhile; after a stop request the report put in place goes
///   too (still the file this run put there).
/// Once an early end has begun no report file is made.
io_result<std::unique_ptr<text_sink>> open_report_file_sink(const std::string& path);

}  // namespace docket
