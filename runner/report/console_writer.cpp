#include "runner/report/console_writer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "os/utf8.h"
#include "runner/report/bench_text.h"
#include "runner/report/number_text.h"

namespace docket {

namespace {

// Result marks on one terse progress line, which then ends with the count so far
// (" 87/200"). Fixed rather than the terminal's width, so that a run prints the same lines in
// a terminal, a pipe or a build log; with counts of up to five digits a line stays within
// 100 columns.
constexpr std::size_t terse_line_width = 87;
// The word that follows the name of a case run in a special mode, or empty.
std::string_view mode_word(const planned_case& planned) {
  // An ignored case gets no word, whatever its other flags. Below, the order decides when several
  // are set: expects_compile_failure together with compile_only gives "compile fail".
  if (planned.ignored) return {};
  const case_record& record = planned.record;
  if (record.abort_expectation != expectation::none) return "should panic";
  if (record.expects_compile_failure) return "compile fail";
  if (record.compile_only) return "compile";
  return {};
}

// The coloured word a pretty line shows for the outcome.
console_writer::text_piece outcome_piece(const completed_case& result) {
  switch (result.outcome) {
    case case_outcome::passed:
      return {"ok", colour::green};
    case case_outcome::failed:
    case case_outcome::failed_with_message:
      return {"FAILED", colour::red};
    case case_outcome::time_limit_failed:
      return {"FAILED (time limit exceeded)", colour::red};
    case case_outcome::ignored:
      if (const auto& message = result.planned.record.ignore_message) {
        return {"ignored, " + std::string(*message), colour::yellow};
      }
      return {"ignored", colour::yellow};
    case case_outcome::measured:
      break;
  }
  return {"bench", colour::cyan};
}

// What a pretty or terse line adds after the outcome of a case that ran in attempts: the
// attempt that failed, that the case was flaky, or how many attempts passed.
std::string attempt_note(const completed_case& result) {
  if (!result.attempt) return {};
  const std::string number = std::to_string(*result.attempt);
  if (result.flaky) return " (flaky: passed on attempt " + number + ")";
  if (result.outcome == case_outcome::passed) {
    return *result.attempt == 1 ? std::string() : " (" + number + " attempts)";
  }
  return " (attempt " + number + ")";
}

// The heading of a kept output in an end-of-run section.
std::string output_heading(const kept_output& entry) {
  std::string heading = "---- " + std::string(entry.record.name) + " stdout";
  if (entry.attempt) heading += " (attempt " + std::to_string(*entry.attempt) + ")";
  return heading + " ----\n";
}

std::string bench_of(const completed_case& result) {
  return bench_text(result.bench.value_or(bench_figures{}));
}

std::string count_of(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  // Zero takes the plural too: "0 tests", but "1 test".
  if (count != 1) text += "s";
  return text;
}

}  // namespace

console_writer::console_writer(std::unique_ptr<text_sink> sink, console_settings settings)
    : sink_writer(std::move(sink)), settings_(std::move(settings)) {}

io_status console_writer::write_coloured(std::string_view piece, colour c) {
  if (settings_.painter == nullptr) return sink_->write(piece);
  if (io_status written = settings_.painter->set(*sink_, c); !written) return written;
  if (io_status written = sink_->write(piece); !written) return written;
  return settings_.painter->reset(*sink_);
}

io_status console_writer::write_pieces(const std::vector<text_piece>& pieces) {
  for (const text_piece& each : pieces) {
    const io_status written =
        each.shade ? write_coloured(each.text, *each.shade) : sink_->write(each.text);
    if (!written) return written;
  }
  return os::success();
}

std::string console_writer::case_name_text(const planned_case& planned) const {
  std::string name(planned.record.name);
  if (planned.measured && name.size() < settings_.name_width) {
    name.append(settings_.name_width - name.size(), ' ');
  }
  std::string text = "test " + name;
  if (const std::string_view word = mode_word(planned); !word.empty()) {
    text += " - " + std::string(word);
  }
  return text + " ... ";
}

io_status console_writer::run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) {
  total_ = total;
  std::string text = "\nrunning " + std::to_string(total) + (total == 1 ? " test" : " tests");
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  text += "\n";
  return sink_->write(text);
}

io_status console_writer::case_start(const planned_case& planned) {
  if (settings_.parallel) return os::success();
  if (settings_.terse && !planned.measured) return os::success();
  return sink_->write(case_name_text(planned));
}

io_status console_writer::case_slow(const planned_case& planned,
                                    std::chrono::nanoseconds running_for) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(running_for);
  return sink_->write("test " + std::string(planned.record.name) + " has been running for over " +
                      std::to_string(seconds.count()) + " seconds\n");
}

io_status console_writer::case_result(const completed_case& result) {
  return settings_.terse ? terse_result(result) : pretty_result(result);
}

io_status console_writer::case_attempt(const completed_case& attempt) {
  // An attempt that passed says nothing: the case's line tells how many ran.
  if (attempt.outcome == case_outcome::passed) return os::success();
  if (settings_.terse) {
    if (line_length_ != 0) {
      if (io_status written = end_progress_line(); !written) return written;
    }
    return write_pieces({{std::string(attempt.planned.record.name) + " --- "},
                         outcome_piece(attempt),
                         {attempt_note(attempt) + "\n"}});
  }
  if (io_status written = pretty_result(attempt); !written) return written;
  // One case at a time, the next attempt's line starts as the case's did.
  if (settings_.parallel) return os::success();
  return sink_->write(case_name_text(attempt.planned));
}

io_status console_writer::pretty_result(const completed_case& result) {
  std::vector<text_piece> pieces;
  if (settings_.parallel) pieces.push_back({case_name_text(result.planned)});
  pieces.push_back(outcome_piece(result));
  if (std::string note = attempt_note(result); !note.empty()) pieces.push_back({std::move(note)});
  if (result.outcome == case_outcome::measured) pieces.push_back({": " + bench_of(result)});
  if (result.measured_time) {
    // The whole " <0.123s>" piece takes the colour of its level.
    text_piece time{" <" + case_time_text(*result.measured_time) + ">"};
    if (result.measured_level == time_level::warn) time.shade = colour::yellow;
    if (result.measured_level == time_level::critical) time.shade = colour::red;
    pieces.push_back(std::move(time));
  }
  pieces.push_back({"\n"});
  return write_pieces(pieces);
}

io_status console_writer::end_progress_line() {
  line_length_ = 0;
  return sink_->write(" " + std::to_string(results_written_) + "/" + std::to_string(total_) + "\n");
}

io_status console_writer::terse_progress(std::string_view mark, colour c) {
  if (io_status written = write_coloured(mark, c); !written) return written;
  ++results_written_;
  if (++line_length_ == terse_line_width) return end_progress_line();
  return os::success();
}

io_status console_writer::terse_result(const completed_case& result) {
  const case_record& record = result.planned.record;
  switch (result.outcome) {
    case case_outcome::passed:
      if (result.flaky) {
        if (line_length_ != 0) {
          if (io_status written = end_progress_line(); !written) return written;
        }
        ++results_written_;
        return write_pieces({{std::string(record.name) + " --- "},
                             {"ok", colour::green},
                             {attempt_note(result) + "\n"}});
      }
      return terse_progress(".", colour::green);
    case case_outcome::ignored:
      if (total_ == 1 && record.ignore_message) {
        ignore_note_ = "test: " + std::string(record.name) +
                       ", ignore_message: " + std::string(*record.ignore_message) + "\n\n";
      }
      return terse_progress("i", colour::yellow);
    case case_outcome::failed:
    case case_outcome::failed_with_message:
    case case_outcome::time_limit_failed:
      if (line_length_ != 0) {
        if (io_status written = end_progress_line(); !written) return written;
      }
      ++results_written_;
      return write_pieces({{std::string(record.name) + " --- "},
                           {"FAILED", colour::red},
                           {attempt_note(result) + "\n"}});
    case case_outcome::measured: {
      std::vector<text_piece> pieces;
      if (settings_.parallel) pieces.push_back({case_name_text(result.planned)});
      pieces.push_back({"bench", colour::cyan});
      pieces.push_back({": " + bench_of(result) + "\n"});
      return write_pieces(pieces);
    }
  }
  return os::success();
}

io_status console_writer::write_section(std::string_view title,
                                        const std::vector<kept_output>& entries) {
  const std::string heading = "\n" + std::string(title) + ":\n";
  if (io_status written = sink_->write(heading); !written) return written;
  // All the outputs go in one write, from one buffer sized for them: each output is decoded
  // straight into it, so that a large output is held only once more while it is written.
  // The runner's words on a failure follow the case's own output as a note.
  constexpr std::string_view note_head = "note: ";
  std::size_t size = 1;
  for (const kept_output& entry : entries) {
    const std::size_t note_size =
        entry.failure_message ? note_head.size() + entry.failure_message->size() : 0;
    if (entry.captured_output.empty() && note_size == 0) continue;
    size += output_heading(entry).size() + entry.captured_output.size() + note_size + 1;
  }
  if (size > 1) {
    std::string block;
    block.reserve(size);
    block += '\n';
    for (const kept_output& entry : entries) {
      if (entry.captured_output.empty() && !entry.failure_message) continue;
      block += output_heading(entry);
      os::append_utf8_lossy(block, entry.captured_output);
      if (entry.failure_message) {
        block += note_head;
        os::append_utf8_lossy(block, *entry.failure_message);
      }
      block += '\n';
    }
    if (io_status written = sink_->write(block); !written) return written;
  }
  if (io_status written = sink_->write(heading); !written) return written;
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const kept_output& entry : entries) {
    // The failed attempts of a case come one after another; the case is listed once.
    if (entry.attempt && &entry != &entries.front() &&
        (&entry - 1)->record.name == entry.record.name) {
      continue;
    }
    names.push_back(entry.record.name);
  }
  std::sort(names.begin(), names.end());  // string_view compares bytes as unsigned char
  std::string listed;
  for (std::string_view name : names) listed += "    " + std::string(name) + "\n";
  if (listed.empty()) return os::success();
  return sink_->write(listed);
}

io_status console_writer::write_sections(const run_summary& summary) {
  if (settings_.show_output) {
    if (io_status written = write_section("successes", summary.passes); !written) return written;
  }
  // Only runs with retries have flaky passes; a green run shows what failed on the way.
  if (!summary.flaky_passes.empty()) {
    if (io_status written = write_section("flaky passes", summary.flaky_passes); !written)
      return written;
  }
  if (summary.failed_count == 0) return os::success();
  if (settings_.terse) return write_section("failures", summary.failures);
  if (!summary.failures.empty()) {
    if (io_status written = write_section("failures", summary.failures); !written) return written;
  }
  if (!summary.time_limit_failures.empty()) {
    return write_section("failures (time limit exceeded)", summary.time_limit_failures);
  }
  return os::success();
}

io_status console_writer::run_end(const run_summary& summary) {
  if (io_status written = write_sections(summary); !written) return written;
  // Ours, not the summary's: after a stop, the cases it kept from starting, so that the counts
  // add up to the cases selected.
  if (summary.never_started_count > 0) {
    if (io_status written = sink_->write("\n" + std::to_string(summary.never_started_count) +
                                         " of the " + std::to_string(summary.total) +
                                         " selected cases never started: the run was stopped "
                                         "before their turn\n");
        !written) {
      return written;
    }
  }
  const bool passed = summary.failed_count == 0;
  const std::string counts =
      ". " + std::to_string(summary.passed_count) + " passed; " +
      std::to_string(summary.failed_count) + " failed; " + std::to_string(summary.ignored_count) +
      " ignored; " + std::to_string(summary.measured_count) + " measured; " +
      std::to_string(summary.filtered_out_count) + " filtered out; finished in " +
      elapsed_time_text(summary.elapsed) + "\n\n";
  io_status written =
      write_pieces({{"\ntest result: "},
                    {passed ? "ok" : "FAILED", passed ? colour::green : colour::red},
                    {counts}});
  if (written && ignore_note_) written = sink_->write(*ignore_note_);
  return written;
}

io_status console_writer::case_listed(const planned_case& planned, std::string_view kind_word) {
  return sink_->write(std::string(planned.record.name) + ": " + std::string(kind_word) + "\n");
}

io_status console_writer::listing_end(std::size_t tests, std::size_t benchmarks) {
  if (settings_.terse) return os::success();
  std::string text;
  if (tests + benchmarks > 0) text += "\n";
  text += count_of(tests, "test") + ", " + count_of(benchmarks, "benchmark") + "\n";
  return sink_->write(text);
}

std::unique_ptr<report_writer> make_console_writer(std::unique_ptr<text_sink> sink,
                                                   console_settings settings) {
  return std::make_unique<console_writer>(std::move(sink), std::move(settings));
}

}  // namespace docket
