#include "runner/open_writers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "runner/report/colour.h"
#include "runner/report/file_sink.h"
#include "runner/report/result_log.h"
#include "runner/report/text_sink.h"
#include "runner/report/writers.h"

namespace docket {

namespace {

std::size_t longest_benchmark_name(std::span<const case_record> table) {
  std::size_t longest = 0;
  for (const case_record& entry : table) {
    if (entry.benchmark) longest = std::max(longest, entry.name.size());
  }
  return longest;
}

/// The writer on standard output.
std::unique_ptr<report_writer> format_writer(const run_options& options,
                                             std::span<const case_record> table,
                                             std::size_t workers) {
  auto sink = std::make_unique<standard_output_sink>();
  if (options.format == report_format::json) {
    return make_json_writer(std::move(sink), options.show_output);
  }
  if (options.format == report_format::junit && !options.list_only) {
    return make_xml_writer(std::move(sink), options.show_output);
  }
  console_settings settings;
  settings.terse = options.format == report_format::terse;
  if (!options.list_only) {
    settings.painter = make_colour_painter(options.colour, options.no_capture, options.terminal);
    settings.parallel = workers > 1;
    settings.name_width = longest_benchmark_name(table);
    settings.show_output = options.show_output;
  }
  return make_console_writer(std::move(sink), std::move(settings));
}

}  // namespace

io_result<writer_list> open_writers(const run_options& options, std::span<const case_record> table,
                                    std::size_t workers) {
  writer_list writers;
  if (options.log_path) {
    io_result<std::unique_ptr<text_sink>> log = open_direct_file_sink(*options.log_path);
    if (!log) return log.failure();
    writers.add(make_result_log(std::move(*log)));
  }
  writers.add(format_writer(options, table, workers));
  if (options.list_only) return writers;
  for (const report_file& file : options.report_files) {
    io_result<std::unique_ptr<text_sink>> sink = open_report_file_sink(file.path);
    if (!sink) return sink.failure();
    writers.add(file.format == report_format::json
                    ? make_json_writer(std::move(*sink), options.show_output)
                    : make_xml_writer(std::move(*sink), options.show_output));
  }
  return writers;
}

}  // namespace docket
