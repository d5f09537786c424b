#pragma once
// Makers of the report writers; the runner picks one by report format and by whether it
// runs or lists. Each writer owns the sink it is made with.

#include <cstddef>
#include <memory>

#include "runner/report/colour.h"
#include "runner/report/report_writer.h"
#include "runner/report/text_sink.h"

namespace docket {

/// Settings of a console writer, fixed when it is made.
struct console_settings {
  bool terse = false;
  std::unique_ptr<colour_painter> painter;  ///< null: colour off
  bool parallel = false;
  std::size_t name_width = 0;  ///< longest benchmark name in the table; measured names are padded
  bool show_output = false;
};

/// The pretty or terse console layout.
std::unique_ptr<report_writer> make_console_writer(std::unique_ptr<text_sink> sink,
                                                   console_settings settings);
/// The JSON-lines event stream.
std::unique_ptr<report_writer> make_json_writer(std::unique_ptr<text_sink> sink, bool show_output);
/// The XML report of a run. It shows no listing: in this format the runner lists with the
/// plain console layout.
std::unique_ptr<report_writer> make_xml_writer(std::unique_ptr<text_sink> sink, bool show_output);

}  // namespace docket
