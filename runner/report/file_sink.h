#pragma once
// A report written to a file of its own.

#include <string>
#include <string_view>
#include <utility>

#include "os/file_writer.h"
#include "runner/report/text_sink.h"

namespace docket {

/// An open file that report text is written through to: each write reaches the system
/// before it returns. finish closes the file and reports what the close reports (a delayed
/// write error, say). Every error reads `error_prefix` followed by the system's words.
class file_sink final : public text_sink {
 public:
  file_sink(os::file_writer file, std::string error_prefix)
      : file_(std::move(file)), error_prefix_(std::move(error_prefix)) {}

  io_status write(std::string_view bytes) override;
  io_status finish() override;

 private:
  io_error error_from(const os::error& failure) const;

  os::file_writer file_;
  std::string error_prefix_;
};

}  // namespace docket
