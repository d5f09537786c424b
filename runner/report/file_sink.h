#pragma once
// Report text written to a file: directly, or whole under a staging name and put in place.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runner/report/text_sink.h"

namespace docket {

/// Runs `publish` unless the process is ending, and returns whether it ran: the runner's
/// publication gate (publish_unless_ending, runner/early_exit.h), handed over by its maker.
using publication_gate = bool (*)(const std::function<void()>& publish);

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
/// - finish closes it and, through `gate`, renames it into place in one step;
/// - let go of before that, or at an early end (remove_unfinished_report_files), the staging
///   file is removed from the folder it was made in, even when that folder's path has been
///   given to something else (a link, say) meanwhile.
io_result<std::unique_ptr<text_sink>> open_report_file_sink(const std::string& path,
                                                            publication_gate gate);

/// The early end's cleanup: removes the staging files of every report not yet in place and
/// makes no more from then on; after a stop request, also the reports put in place (still the
/// files this run put there). Best effort: the process is ending.
void remove_unfinished_report_files();

}  // namespace docket
