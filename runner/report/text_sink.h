#pragma once
// Where report text goes: standard output or a file in a run, a string in tests. Each writer
// owns its sink.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runner/report/report_writer.h"

namespace docket {

/// A destination for report bytes. Each write is complete and flushed when it returns.
class text_sink {
 public:
  virtual ~text_sink() = default;
  virtual io_status write(std::string_view bytes) = 0;
  /// The report is whole: the sink lets go of its destination (a file is closed) and
  /// reports what that reports. Called once, after the last write; a sink that holds
  /// nothing open has nothing to do.
  virtual io_status finish() { return os::success(); }
};

/// A report writer on a sink of its own: the sink is finished when the report is.
class sink_writer : public report_writer {
 public:
  explicit sink_writer(std::unique_ptr<text_sink> sink) : sink_(std::move(sink)) {}
  io_status finish() final { return sink_->finish(); }

 protected:
  std::unique_ptr<text_sink> sink_;
};

/// The process's standard output, written through the operating system with no buffer.
class standard_output_sink final : public text_sink {
 public:
  io_status write(std::string_view bytes) override;
};

/// Appends everything written to a string its maker keeps; for tests and fuzz targets.
class string_sink final : public text_sink {
 public:
  explicit string_sink(std::string& text) : text_(text) {}
  io_status write(std::string_view bytes) override {
    text_ += bytes;
    return os::success();
  }

 private:
  std::string& text_;
};

}  // namespace docket
