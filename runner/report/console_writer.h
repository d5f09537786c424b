#pragma once
// The console report in its two layouts: a line per case (pretty) or a character per case
// (terse). make_console_writer in writers.h makes one.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/colour.h"
#include "runner/report/report_writer.h"
#include "runner/report/text_sink.h"
#include "runner/report/writers.h"

namespace docket {

/// Formats run and listing events for a person reading standard output. Every piece of
/// text is one write to the sink; a coloured piece sits between the painter's set and reset.
class console_writer final : public sink_writer {
 public:
  console_writer(std::unique_ptr<text_sink> sink, console_settings settings);

  io_status run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) override;
  io_status case_start(const planned_case& planned) override;
  io_status case_slow(const planned_case& planned, std::chrono::nanoseconds running_for) override;
  io_status case_result(const completed_case& result) override;
  io_status case_attempt(const completed_case& attempt) override;
  io_status run_end(const run_summary& summary) override;
  io_status case_listed(const planned_case& planned, std::string_view kind_word) override;
  io_status listing_end(std::size_t tests, std::size_t benchmarks) override;

  /// A piece of text that is one write, in a colour or plain.
  struct text_piece {
    std::string text;
    std::optional<colour> shade = std::nullopt;
  };

 private:
  io_status write_coloured(std::string_view piece, colour c);
  io_status write_pieces(const std::vector<text_piece>& pieces);
  std::string case_name_text(const planned_case& planned) const;
  io_status pretty_result(const completed_case& result);
  io_status terse_result(const completed_case& result);
  io_status terse_progress(std::string_view mark, colour c);
  io_status end_progress_line();
  io_status write_sections(const run_summary& summary);
  io_status write_section(std::string_view title, const std::vector<kept_output>& entries);

  console_settings settings_;
  std::size_t results_written_ = 0;
  std::size_t line_length_ = 0;
  std::size_t total_ = 0;
  /// The terse layout's note after the summary on a run of one ignored case with a message.
  std::optional<std::string> ignore_note_;
};

}  // namespace docket
