#pragma once
// Turning an operating-system failure into the I/O error the reports hand back.

#include "os/error.h"
#include "runner/report/report_writer.h"

namespace docket {

/// The failure as the user reads it after "error: io error when listing tests: ":
/// the system's text and the raw code, "No space left on device (os error 28)".
/// Without a system text the kind's name stands in for it.
io_error io_error_from(const os::error& failure);

}  // namespace docket
