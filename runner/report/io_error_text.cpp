/*
 * Wraps the text of a system failure in the reports' own error type.
 */
#include "runner/report/io_error_text.h"

namespace docket {

io_error io_error_from(const os::error& failure) { return io_error{os::error_text(failure)}; }

}  // namespace docket
