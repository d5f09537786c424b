// The cost of launching the tool and of draining its output, each next to its floors: what the
// least design would do in its place.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "os/bench/bare_launch.h"
#include "os/bench/peak_memory.h"
#include "os/bench/pipe_drain.h"
#include "os/memory.h"
#include "os/process.h"
#include "support/launch.h"

namespace {

// A child that reads its input to the end, writes 20 bytes to standard error and exits.
constexpr std::size_t tiny_error_bytes = 20;
os::child_spec tiny_child() { return os::child_spec{PROBE_PATH, {"tiny"}, {}}; }

// The whole launch: pipes on all three streams, reader threads, waiting.
void launch_with_capture(benchmark::State& state) {
  intake::launch_description launch;
  launch.program = PROBE_PATH;
  launch.add_argument("tiny");
  for (auto _ : state) {
    auto outcome = intake::run_to_completion(launch);
    if (!outcome || outcome->stderr_bytes.size() != tiny_error_bytes) {
      state.SkipWithError("tiny child failed");
    }
  }
}
BENCHMARK(launch_with_capture)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bare launch of the same child: no pipes, no threads.
void bare_spawn_and_wait(benchmark::State& state) {
  const auto spec = tiny_child();
  for (auto _ : state) {
    auto ended = bench_os::spawn_and_wait(spec.program, spec.arguments);
    if (!ended || !ended->success()) state.SkipWithError("tiny child failed");
  }
}
BENCHMARK(bare_spawn_and_wait)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reads a stream to its end into a buffer whose bytes are thrown away; the count of bytes read.
std::size_t count_to_end(os::pipe_end& stream) {
  std::array<char, 4096> buffer;
  std::size_t total = 0;
  for (;;) {
    auto count = stream.read(buffer.data(), buffer.size());
    if (!count || *count == 0) return total;
    total += *count;
  }
}

// The least the design can do for the same child: pipes on all three streams, both outputs
// drained by two plain threads, then waiting.
void bare_spawn_with_two_readers(benchmark::State& state) {
  const auto spec = tiny_child();
  for (auto _ : state) {
    auto child = os::child_process::start(spec);
    if (!child) {
      state.SkipWithError("tiny child failed to start");
      break;
    }
    child->standard_input().close();
    std::size_t output_bytes = 0;
    std::thread output_reader([&] { output_bytes = count_to_end(child->standard_output()); });
    std::size_t error_bytes = 0;
    std::thread error_reader([&] { error_bytes = count_to_end(child->standard_error()); });
    output_reader.join();
    error_reader.join();
    auto ended = child->wait();
    if (!ended || !ended->success() || output_bytes != 0 || error_bytes != tiny_error_bytes) {
      state.SkipWithError("tiny child failed");
    }
  }
}
BENCHMARK(bare_spawn_with_two_readers)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs `launch` once on each of the benchmark's N threads per iteration. The threads are made
// once and live through every iteration, as a runner's workers do, and an iteration ends when
// the slowest of them has finished; `launch` tells whether its launch went as expected.
template <class Launch>
void launch_rounds(benchmark::State& state, const Launch& launch) {
  const auto threads = static_cast<std::ptrdiff_t>(state.range(0));
  std::barrier round(threads + 1);
  std::atomic<bool> stop{false}, failed{false};
  std::vector<std::thread> workers;
  for (std::ptrdiff_t i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        round.arrive_and_wait();
        if (stop) return;
        if (!launch()) failed = true;
        round.arrive_and_wait();
      }
    });
  }
  for (auto _ : state) {
    round.arrive_and_wait();  // the round begins
    round.arrive_and_wait();  // every worker has finished its launch
  }
  stop = true;
  round.arrive_and_wait();
  for (auto& worker : workers) worker.join();
  if (failed) state.SkipWithError("tiny child failed");
  state.SetItemsProcessed(state.iterations() * threads);
}

// The whole launch from N worker threads at once, each launching in a loop as the runner's
// workers do: every start made from a thread other than the main one.
void launch_from_workers(benchmark::State& state) {
  intake::launch_description launch;
  launch.program = PROBE_PATH;
  launch.add_argument("tiny");
  launch_rounds(state, [&] {
    auto outcome = intake::run_to_completion(launch);
    return outcome && outcome->status.success() && outcome->stderr_bytes.size() == tiny_error_bytes;
  });
}
BENCHMARK(launch_from_workers)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Its floor: N plain threads, each starting the same child itself, draining both outputs on
// two plain threads and waiting; nothing is shared between the threads.
void bare_spawns_from_threads(benchmark::State& state) {
  const auto spec = tiny_child();
  launch_rounds(state, [&] {
    auto run = bench_os::spawn_with_two_readers(spec);
    return run && run->status.success() && run->output_bytes == 0 &&
           run->error_bytes == tiny_error_bytes;
  });
}
BENCHMARK(bare_spawns_from_threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of a launch whose processes all belong to it: the bare launch above, and one more
// process started, ended and reaped, the least that the keeper owning a launch on Linux can
// cost. The launch's keeper also tells the suite the tool's start and end; this one tells
// nothing.
void bare_kept_spawns_from_threads(benchmark::State& state) {
  const auto spec = tiny_child();
  launch_rounds(state, [&] {
    if (!bench_os::start_and_reap_bare_process()) return false;
    auto run = bench_os::spawn_with_two_readers(spec);
    return run && run->status.success() && run->output_bytes == 0 &&
           run->error_bytes == tiny_error_bytes;
  });
}
BENCHMARK(bare_kept_spawns_from_threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A child writing 64 MiB to each output while it is fed a 1 MiB body; it echoes the body.
constexpr std::size_t each_output = 64u << 20;
constexpr std::size_t body = 1u << 20;
constexpr std::size_t all_output = 2 * each_output + body;
constexpr double mib = 1024.0 * 1024.0;

os::child_spec flood_child() {
  return os::child_spec{PROBE_PATH, {"flood", std::to_string(each_output)}, {}};
}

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
    if (kept != all_output) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kept));
  state.counters["kept_MiB"] = static_cast<double>(kept) / mib;
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_os::peak_resident_bytes()) / mib;
  state.counters["rss_limit_MiB"] = (1.25 * static_cast<double>(kept + body) + 16 * mib) / mib;
}
BENCHMARK(capture_large_outputs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// Reads land in one reused buffer and are thrown away.
class discarding_target final : public bench_os::drain_target {
 public:
  std::span<char> room(int) override { return buffer_; }
  void took(int, std::size_t) override {}

 private:
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 20);
};

// A floor of the capture that keeps nothing: the same child drained by one loop on the calling
// thread, in large reads into one reused buffer.
void bare_drain_large_outputs(benchmark::State& state) {
  const auto spec = flood_child();
  const std::string input(body, 'b');
  std::size_t read = 0;
  for (auto _ : state) {
    discarding_target target;
    auto drained = bench_os::drain_child(spec, input, target);
    if (!drained) {
      state.SkipWithError("flood child failed");
      break;
    }
    read = *drained;
    if (read != all_output) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(read));
}
BENCHMARK(bare_drain_large_outputs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// Reads land straight in fresh pages of the system, one run of them per output, with the
/// large-page advice the capture's own pages get; they are given back when this goes. Each run
/// is sized for what the output is known to hold, so it grows only if the child writes more.
class kept_memory_target final : public bench_os::drain_target {
 public:
  explicit kept_memory_target(std::size_t expected_each) {
    for (auto& kept : outputs_) {
      kept.pages = os::map_pages(expected_each);
      kept.capacity = expected_each;
    }
  }
  kept_memory_target(const kept_memory_target&) = delete;
  kept_memory_target& operator=(const kept_memory_target&) = delete;
  ~kept_memory_target() override {
    for (auto& kept : outputs_) os::unmap_pages(kept.pages, kept.capacity);
  }

  std::span<char> room(int output) override {
    kept_pages& kept = outputs_[static_cast<std::size_t>(output)];
    if (kept.size == kept.capacity) {
      kept.pages = os::grow_pages(kept.pages, kept.capacity, 2 * kept.capacity);
      kept.capacity *= 2;
    }
    return {kept.pages + kept.size, kept.capacity - kept.size};
  }
  void took(int output, std::size_t count) override {
    outputs_[static_cast<std::size_t>(output)].size += count;
  }
  std::size_t kept_bytes() const { return outputs_[0].size + outputs_[1].size; }

 private:
  struct kept_pages {
    char* pages = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
  };
  std::array<kept_pages, 2> outputs_;
};

// The floor of the capture: one poll loop reading both outputs straight into fresh memory that
// is kept until the iteration ends.
void bare_drain_into_kept_memory(benchmark::State& state) {
  const auto spec = flood_child();
  const std::string input(body, 'b');
  std::size_t kept = 0;
  for (auto _ : state) {
    kept_memory_target target(each_output + body);
    auto drained = bench_os::drain_child(spec, input, target);
    if (!drained) {
      state.SkipWithError("flood child failed");
      break;
    }
    kept = target.kept_bytes();
    if (kept != all_output || *drained != all_output) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kept));
}
BENCHMARK(bare_drain_into_kept_memory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
