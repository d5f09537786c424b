/*
 * Forwards run and listing events to a list of owned writers. Each event method wraps its call in
 * a lambda and hands it to each(), which runs it on the writers in turn and holds the one stopping
 * rule. Nothing is kept between events, so a writer that failed on one event is offered the next
 * one as usual.
 */
#include "runner/report/fan_out_writer.h"

#include <utility>

namespace docket {

fan_out_writer::fan_out_writer(std::vector<std::unique_ptr<report_writer>> writers)
    : writers_(std::move(writers)) {}

// The definition can stay in this source file because the template is private and its uses are
// below; a use in another source file would fail to link.
template <class Event>
io_status fan_out_writer::each(Event event) {
  for (const std::unique_ptr<report_writer>& writer : writers_) {
    // Nothing is rolled back: if the second of three writers fails, the first has already taken
    // the event.
    if (io_status written = event(*writer); !written) return written;
  }
  // An empty list of writers ends here too, so the event then succeeds without any effect.
  return os::success();
}

io_status fan_out_writer::run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) {
  // Capturing by reference works because each() is done with the lambda before the arguments go
  // out of scope.
  return each([&](report_writer& writer) { return writer.run_start(total, shuffle_seed); });
}

io_status fan_out_writer::case_start(const planned_case& planned) {
  return each([&](report_writer& writer) { return writer.case_start(planned); });
}

io_status fan_out_writer::case_slow(const planned_case& planned,
                                    std::chrono::nanoseconds running_for) {
  return each([&](report_writer& writer) { return writer.case_slow(planned, running_for); });
}

io_status fan_out_writer::case_result(const completed_case& result) {
  return each([&](report_writer& writer) { return writer.case_result(result); });
}

io_status fan_out_writer::run_end(const run_summary& summary) {
  return each([&](report_writer& writer) { return writer.run_end(summary); });
}

io_status fan_out_writer::listing_start() {
  return each([](report_writer& writer) { return writer.listing_start(); });
}

io_status fan_out_writer::case_listed(const planned_case& planned, std::string_view kind_word) {
  return each([&](report_writer& writer) { return writer.case_listed(planned, kind_word); });
}

io_status fan_out_writer::listing_end(std::size_t tests, std::size_t benchmarks) {
  return each([&](report_writer& writer) { return writer.listing_end(tests, benchmarks); });
}

}  // namespace docket
