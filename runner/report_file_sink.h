#pragma once
// Where one report file's text goes.

#include <memory>
#include <string>

#include "runner/report/text_sink.h"

namespace docket {

/// The sink of the report file at `path`. A regular file, or a name with nothing there, is
/// written whole or not at all: what is there is removed now, the text goes to a new file of a
/// name of its own beside it, and finish renames that into place in one step. Anything else (a
/// device, a FIFO, a link, which is followed) is written to directly and never removed. An
/// early end of the process removes the temporary files, and nothing else; so does a sink let
/// go of before its finish. Every error names the file.
io_result<std::unique_ptr<text_sink>> open_report_file_sink(const std::string& path);

}  // namespace docket
