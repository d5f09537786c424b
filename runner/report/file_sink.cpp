/*
 * Passes report text to an open file and turns a failed write or close into an error that starts
 * with the sink's prefix.
 */
#include "runner/report/file_sink.h"

#include "runner/report/io_error_text.h"

namespace docket {

io_status file_sink::write(std::string_view bytes) {
  if (const os::status written = file_.write_all(bytes); !written) {
    return error_from(written.failure());
  }
  return os::success();
}

io_status file_sink::finish() {
  if (const os::status closed = file_.close(); !closed) return error_from(closed.failure());
  return os::success();
}

io_error file_sink::error_from(const os::error& failure) const {
  io_error described = io_error_from(failure);
  // No separator is added, so the prefix has to bring its own, such as a colon and a space.
  described.description.insert(0, error_prefix_);
  return described;
}

}  // namespace docket
