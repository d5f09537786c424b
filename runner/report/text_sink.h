#pragma once
// Where report text goes: standard output in a run, a string in tests.

#include <string>
#include <string_view>

#include "runner/report/report_writer.h"

namespace docket {

/// A destination for report bytes. Each write is complete and flushed when it returns.
class text_sink {
 public:
  virtual ~text_sink() = default;
  virtual io_status write(std::string_view bytes) = 0;
};

/// The process's standard output, written through the operating system with no buffer.
class standard_output_sink final : public text_sink {
 public:
  io_status write(std::string_view bytes) override;
};

/// Collects everything written; for tests.
class string_sink final : public text_sink {
 public:
  io_status write(std::string_view bytes) override {
    text += bytes;
    return os::success();
  }
  std::string text;
};

}  // namespace docket
