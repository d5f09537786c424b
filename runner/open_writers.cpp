/*
 * Turns a run's options into the ordered list of writers that receive its report. The log is added
 * first, then the writer on standard output, then in a run the report files, and each writer takes
 * ownership of its own sink. The helpers choose a writer by format; the console writer also serves
 * a junit listing. Failing to open a file ends the build at once with that error.
 */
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

// Counts bytes over the whole table, whether or not a benchmark is selected, and gives 0 when
// there is none.
std::size_t longest_benchmark_name(std::span<const case_record> table) {
  std::size_t longest = 0;
  for (const case_record& entry : table) {
    if (entry.benchmark) longest = std::max(longest, entry.name.size());
  }
  return longest;
}

/// The console writer: a listing's, or a run's coloured and laid out as the options ask.
std::unique_ptr<report_writer> console_writer_for(const run_options& options,
                                                  std::span<const case_record> table,
                                                  std::size_t workers, bool terse) {
  console_settings settings;
  settings.terse = terse;
  // A listing keeps the defaults for all of these, since it has no results to colour, align or
  // show.
  if (!options.list_only) {
    settings.painter = make_colour_painter(options.colour, options.no_capture, options.terminal);
    settings.parallel = workers > 1;
    settings.name_width = longest_benchmark_name(table);
    settings.show_output = options.show_output;
  }
  return make_console_writer(std::make_unique<standard_output_sink>(), std::move(settings));
}

/// The writer on standard output.
std::unique_ptr<report_writer> format_writer(const run_options& options,
                                             std::span<const case_record> table,
                                             std::size_t workers) {
  switch (options.format) {
    case report_format::pretty:
      return console_writer_for(options, table, workers, false);
    case report_format::terse:
      return console_writer_for(options, table, workers, true);
    case report_format::json:
      return make_json_writer(std::make_unique<standard_output_sink>(), options.show_output);
    case report_format::junit:
      // A listing has no XML form: it is the console's.
      if (options.list_only) return console_writer_for(options, table, workers, false);
      return make_xml_writer(std::make_unique<standard_output_sink>(), options.show_output);
  }
  // Reached only if the value is none of the named formats. With no default label, a compiler can
  // warn when a new format lacks a case.
  return nullptr;
}

/// The writer of a report file, in the file's format.
std::unique_ptr<report_writer> file_writer(const report_file& file, std::unique_ptr<text_sink> sink,
                                           bool show_output) {
  switch (file.format) {
    case report_format::json:
      return make_json_writer(std::move(sink), show_output);
    case report_format::junit:
    // The settings name report files as json or junit only; the others are written as junit.
    case report_format::pretty:
    case report_format::terse:
      return make_xml_writer(std::move(sink), show_output);
  }
  return nullptr;
}

}  // namespace

io_result<writer_list> open_writers(const run_options& options, std::span<const case_record> table,
                                    std::size_t workers) {
  writer_list writers;
  // The log must be added before the console writer: when a log write fails, the report must not
  // yet show that event.
  if (options.log_path) {
    io_result<std::unique_ptr<text_sink>> log = open_direct_file_sink(*options.log_path);
    if (!log) return log.failure();
    writers.add(make_result_log(std::move(*log)));
  }
  writers.add(format_writer(options, table, workers));
  // Leaving here keeps a listing from creating or replacing any report file.
  if (options.list_only) return writers;
  for (const report_file& file : options.report_files) {
    io_result<std::unique_ptr<text_sink>> sink = open_report_file_sink(file.path);
    // Returning drops the list, and with it the writers already made.
    if (!sink) return sink.failure();
    writers.add(file_writer(file, std::move(*sink), options.show_output));
  }
  return writers;
}

}  // namespace docket
