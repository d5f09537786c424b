// The cost of launching the tool and of draining its output.

#include <benchmark/benchmark.h>

#include <string>

#include "os/memory.h"
#include "os/pipe_drain.h"
#include "os/process.h"
#include "support/launch.h"

namespace {

// A child that reads its input to the end, writes 20 bytes to standard error and exits.
os::child_spec tiny_child() { return os::child_spec{PROBE_PATH, {"tiny"}, {}}; }

// The whole launch: pipes on all three streams, reader threads, waiting.
void launch_with_capture(benchmark::State& state) {
  intake::launch_description launch;
  launch.program = PROBE_PATH;
  launch.add_argument("tiny");
  for (auto _ : state) {
    auto outcome = intake::run_to_completion(launch);
    if (!outcome || outcome->stderr_bytes.size() != 20) state.SkipWithError("tiny child failed");
  }
}
BENCHMARK(launch_with_capture)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bare launch of the same child: no pipes, no threads.
void bare_spawn_and_wait(benchmark::State& state) {
  const auto spec = tiny_child();
  for (auto _ : state) {
    auto ended = os::spawn_and_wait(spec);
    if (!ended || !ended->success()) state.SkipWithError("tiny child failed");
  }
}
BENCHMARK(bare_spawn_and_wait)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A child writing 64 MiB to each output while it is fed a 1 MiB body; it echoes the body.
constexpr std::size_t each_output = 64u << 20;
constexpr std::size_t body = 1u << 20;

// The whole capture: helper threads keep every byte.
void capture_large_outputs(benchmark::State& state) {
  intake::launch_description launch;
  launch.program = PROBE_PATH;
  launch.add_arguments({"flood", std::to_string(each_output)});
  launch.set_standard_input(std::string(body, 'b'));
  std::size_t kept = 0;
  for (auto _ : state) {
    auto outcome = intake::run_to_completion(launch);
    if (!outcome) {
      state.SkipWithError("flood child failed to start");
      break;
    }
    kept = outcome->stdout_bytes.size() + outcome->stderr_bytes.size();
    if (kept != 2 * each_output + body) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kept));
  constexpr double mib = 1024.0 * 1024.0;
  state.counters["kept_MiB"] = static_cast<double>(kept) / mib;
  state.counters["peak_rss_MiB"] = static_cast<double>(os::peak_resident_bytes()) / mib;
  state.counters["rss_limit_MiB"] = (1.25 * static_cast<double>(kept + body) + 16 * mib) / mib;
}
BENCHMARK(capture_large_outputs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of the capture: the same child drained by one loop on the calling thread, in large
// reads into one reused buffer whose bytes are thrown away.
void bare_drain_large_outputs(benchmark::State& state) {
  const os::child_spec spec{PROBE_PATH, {"flood", std::to_string(each_output)}, {}};
  const std::string input(body, 'b');
  std::size_t read = 0;
  for (auto _ : state) {
    auto drained = os::drain_and_discard(spec, input);
    if (!drained) {
      state.SkipWithError("flood child failed");
      break;
    }
    read = *drained;
    if (read != 2 * each_output + body) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read));
}
BENCHMARK(bare_drain_large_outputs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
