// The cost of the report writers for a run of 10,000 cases that each printed one line:
// the event stream and the XML report beside the pretty console report.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runner/report/writers.h"

namespace {

constexpr std::size_t case_count = 10000;

/// Takes report text and keeps nothing but a count, so that only the writers are measured.
class null_sink final : public docket::text_sink {
 public:
  docket::io_status write(std::string_view bytes) override {
    written += bytes.size();
    return os::success();
  }
  std::size_t written = 0;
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

void pretty_writer(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    null_sink sink;
    docket::console_settings settings;
    settings.parallel = true;
    auto writer = docket::make_console_writer(sink, settings);
    run_through(state, *writer);
    benchmark::DoNotOptimize(sink.written);
  }
}

void json_writer(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    null_sink sink;
    auto writer = docket::make_json_writer(sink, state.range(0) != 0);
    run_through(state, *writer);
    benchmark::DoNotOptimize(sink.written);
  }
}

void junit_writer(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    null_sink sink;
    auto writer = docket::make_xml_writer(sink, state.range(0) != 0);
    run_through(state, *writer);
    benchmark::DoNotOptimize(sink.written);
  }
}

}  // namespace

BENCHMARK(pretty_writer)->Unit(benchmark::kMillisecond);
BENCHMARK(json_writer)->ArgName("show_output")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(junit_writer)->ArgName("show_output")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
