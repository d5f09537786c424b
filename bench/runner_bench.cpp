// Per-case cost of the runner, next to its floor: creating and joining one bare thread with
// the worker stack size. Runs whole in-process runs with capture on and the pretty report
// written to a sink that discards it.

#include <benchmark/benchmark.h>

#include "bench/bench_tables.h"
#include "os/bench/peak_memory.h"
#include "os/thread.h"
#include "runner/case_worker.h"
#include "runner/report/text_sink.h"
#include "runner/report/writer_list.h"
#include "runner/report/writers.h"
#include "runner/run_clock.h"
#include "runner/scheduler.h"
#include "runner/selection.h"
#include "runner/settings/run_settings.h"

namespace {

/// Discards report text, as /dev/null would, without a system call per piece.
class discarding_sink final : public docket::text_sink {
 public:
  docket::io_status write(std::string_view) override { return os::success(); }
};

void bare_thread_create_and_join(benchmark::State& state) {
  const std::size_t stack = docket::worker_stack_setting(docket::settings_reader());
  for (auto _ : state) {
    auto thread = os::native_thread::start("bare", stack, [] {});
    if (!thread.ok()) {
      state.SkipWithError("thread start failed");
      return;
    }
    thread.value().join();
  }
  state.counters["per_case"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bare_thread_create_and_join)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// One whole run of a table per iteration; range(0) picks the table, range(1) the workers.
void runner_run(benchmark::State& state, bench_tables::table_shape shape) {
  const std::vector<std::string> names = bench_tables::case_names(shape.count);
  const std::vector<docket::case_record> table = bench_tables::records_for(names, shape.routine);
  const std::vector<docket::planned_case> planned = docket::select_cases({}, table);
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    docket::console_settings settings;
    settings.parallel = workers > 1;
    docket::writer_list writers;
    writers.add(
        docket::make_console_writer(std::make_unique<discarding_sink>(), std::move(settings)));
    const docket::run_clock& clock = docket::steady_run_clock();
    docket::thread_launcher launcher(docket::case_run_settings{}, clock);
    docket::schedule_settings schedule;
    schedule.worker_count = workers;
    docket::run_plan plan;
    plan.cases = planned;
    auto outcome =
        docket::execute_run(std::move(plan), clock.now(), schedule, launcher, writers, clock);
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["per_case"] = benchmark::Counter(
      static_cast<double>(shape.count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MiB"] =
      static_cast<double>(bench_os::peak_resident_bytes()) / (1024.0 * 1024.0);
}

void trivial_cases(benchmark::State& state) {
  runner_run(state, bench_tables::shape_named("trivial"));
}
void printing_cases(benchmark::State& state) {
  runner_run(state, bench_tables::shape_named("printing"));
}
void sleeping_cases(benchmark::State& state) {
  runner_run(state, bench_tables::shape_named("sleeping"));
}

const auto default_workers = static_cast<std::int64_t>(std::max(1u, os::processor_count()));

BENCHMARK(trivial_cases)
    ->Arg(1)
    ->Arg(default_workers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(printing_cases)
    ->Arg(1)
    ->Arg(default_workers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(sleeping_cases)
    ->Arg(default_workers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
