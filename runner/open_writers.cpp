/*
 * Turns the options into the list of writers that hear each event. The order of adding is the
 * order of hearing, so the log comes before standard output and the report files come last. The
 * first file that cannot be opened ends the work, and its failure is returned in place of the
 * list.
 */
#include "runner/open_writers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "runner/report/colour.h"
#include "runner/report/result_log.h"
#include "runner/report/text_sink.h"
#include "runner/report/writers.h"
#include "runner/report_files.h"

namespace docket {

namespace {

// Ordinary cases are not counted, and a table without benchmarks gives 0.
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
  // A junit listing falls through to the console writer and, not being terse, prints the plain
  // form.
  if (options.format == report_format::junit && !options.list_only) {
    return make_xml_writer(std::move(sink), options.show_output);
  }
  console_settings settings;
  settings.terse = options.format == report_format::terse;
  // A listing keeps the defaults of these settings, so it gets no painter.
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
    io_result<std::unique_ptr<report_writer>> log = open_result_log(*options.log_path);
    if (!log) return log.failure();
    writers.add(std::move(*log));
  }
  writers.add(format_writer(options, table, workers));
  // Leaving here means that a listing never opens, and so never touches, the report files.
  if (options.list_only) return writers;
  // The log's path goes along so that the report files can be checked against it.
  io_result<std::vector<std::unique_ptr<report_writer>>> report_files =
      open_report_files(options.report_files, options.show_output, options.log_path);
  if (!report_files) return report_files.failure();
  for (std::unique_ptr<report_writer>& file_writer : *report_files) {
    writers.add(std::move(file_writer));
  }
  return writers;
}

}  // namespace docket
