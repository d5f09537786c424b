#pragma once
// Turning an operating-system failure into the I/O error the reports hand back.

#include "os/error.h"
#include "runner/report/report_writer.h"

namespace docket {

/// The failure as the user reads it after "error: io error when listing tests: ", in the
/// words of os::error_text.
io_error io_error_from(const os::error& failure);

}  // namespace docket
