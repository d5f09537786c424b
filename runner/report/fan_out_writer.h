#pragma once
// One writer in front of several: every event of a run or a listing reaches each of them.

#include <memory>
#include <vector>

#include "runner/report/report_writer.h"

namespace docket {

/// Hands each event to its writers in their order. The first I/O error ends the event:
/// it is returned, and the writers after the one that failed do not hear of that event.
class fan_out_writer final : public report_writer {
 public:
  explicit fan_out_writer(std::vector<std::unique_ptr<report_writer>> writers);

  io_status run_start(std::size_t total, std::optional<std::uint64_t> shuffle_seed) override;
  io_status case_start(const planned_case& planned) override;
  io_status case_slow(const planned_case& planned, std::chrono::nanoseconds running_for) override;
  io_status case_result(const completed_case& result) override;
  io_status run_end(const run_summary& summary) override;
  io_status listing_start() override;
  io_status case_listed(const planned_case& planned, std::string_view kind_word) override;
  io_status listing_end(std::size_t tests, std::size_t benchmarks) override;

 private:
  template <class Event>
  io_status each(Event event);

  std::vector<std::unique_ptr<report_writer>> writers_;
};

}  // namespace docket
