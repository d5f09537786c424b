// The cost of the report writers for a run of 10,000 cases that each printed one line:
// the event stream and the XML report (each with and without the output shown) beside the
// pretty console report. One benchmark, run once per writer of the table below.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/report/writers.h"

namespace {

constexpr std::size_t case_count = 10000;

/// Takes report text and keeps nothing but a count, so that only the writers are measured.
class null_sink final : public docket::text_sink {
 public:
  explicit null_sink(std::size_t& written) : written_(written) {}
  docket::io_status write(std::string_view bytes) override {
    written_ += bytes.size();
    return os::success();
  }

 private:
  std::size_t& written_;
};

struct run_fixture {
  std::vector<std::string> names;
  std::vector<docket::completed_case> results;
  docket::run_summary summary;

  run_fixture() {
    names.reserve(case_count);
    for (std::size_t i = 0; i < case_count; ++i)
      names.push_back("module_" + std::to_string(i / 100) + "::case_number_" + std::to_string(i));
    for (const std::string& name : names) {
      docket::completed_case result;
      result.planned.record.name = name;
      result.planned.record.case_kind = docket::case_kind::integration;
      result.outcome = docket::case_outcome::passed;
      result.captured_output = "the case printed this one line of output\n";
      results.push_back(std::move(result));
    }
    summary.total = case_count;
    summary.passed_count = case_count;
    summary.elapsed = std::chrono::milliseconds(843);
  }
};

const run_fixture& fixture() {
  static const run_fixture shared;
  return shared;
}

void run_through(benchmark::State& state, docket::report_writer& writer) {
  const run_fixture& run = fixture();
  benchmark::DoNotOptimize(writer.run_start(case_count, std::nullopt));
  for (const docket::completed_case& result : run.results) {
    benchmark::DoNotOptimize(writer.case_start(result.planned));
    benchmark::DoNotOptimize(writer.case_result(result));
  }
  benchmark::DoNotOptimize(writer.run_end(run.summary));
  state.SetItemsProcessed(state.items_processed() + static_cast<std::int64_t>(case_count));
}

/// A writer measured: its name in the benchmark's and how it is made on a sink.
struct measured_writer {
  const char* name;
  std::function<std::unique_ptr<docket::report_writer>(std::unique_ptr<docket::text_sink>)> make;
};

const measured_writer measured_writers[] = {
    {"pretty",
     [](std::unique_ptr<docket::text_sink> sink) {
       docket::console_settings settings;
       settings.parallel = true;
       return docket::make_console_writer(std::move(sink), std::move(settings));
     }},
    {"json", [](auto sink) { return docket::make_json_writer(std::move(sink), false); }},
    {"json_show_output", [](auto sink) { return docket::make_json_writer(std::move(sink), true); }},
    {"junit", [](auto sink) { return docket::make_xml_writer(std::move(sink), false); }},
    {"junit_show_output", [](auto sink) { return docket::make_xml_writer(std::move(sink), true); }},
};

/// One whole run through a new writer per iteration.
void report_writer_run(benchmark::State& state, const measured_writer& measured) {
  fixture();
  for (auto _ : state) {
    std::size_t written = 0;
    auto writer = measured.make(std::make_unique<null_sink>(written));
    run_through(state, *writer);
    benchmark::DoNotOptimize(written);
  }
}

[[maybe_unused]] const bool registered = [] {
  for (const measured_writer& measured : measured_writers) {
    benchmark::RegisterBenchmark((std::string("report_writer/") + measured.name).c_str(),
                                 report_writer_run, measured)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
