/*
 * Writes report bytes straight to standard output and reports a failed write as an io_error
 * holding its text.
 */
#include "runner/report/text_sink.h"

#include "os/standard_streams.h"

namespace docket {

io_status standard_output_sink::write(std::string_view bytes) {
  const os::status written = os::write_standard_output(bytes);
  if (!written) return io_error{os::error_text(written.failure())};
  return os::success();
}

}  // namespace docket
