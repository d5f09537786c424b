#pragma once
// The record of one process's command line and environment settings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace docket {

/// A warn and a critical duration, millisecond precision; warn never exceeds critical.
struct time_threshold {
  std::chrono::milliseconds warn_time{0};
  std::chrono::milliseconds critical_time{0};
};

/// Present when times are reported or enforced.
struct time_limits {
  bool fail_on_excess = false;
  time_threshold unit_limits{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  time_threshold integration_limits{std::chrono::milliseconds(500),
                                    std::chrono::milliseconds(1000)};
  time_threshold doc_limits{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
};

enum class ignored_mode { exclude, include, only };
enum class colour_mode { auto_detect, always, never };
enum class report_format { pretty, terse, json, junit };

/// Everything the command line and the environment settings ask of a run.
struct run_options {
  bool list_only = false;
  std::vector<std::string> filters;
  bool exact_filters = false;
  /// --force-run-in-process: accepted, and it changes nothing. Every case already runs in
  /// this process, on a worker thread of its own, so no part of the runner reads it.
  bool run_in_process = false;
  bool exclude_abort_expected = false;
  ignored_mode ignored_cases = ignored_mode::exclude;
  bool run_cases = true;
  bool run_benchmarks = false;
  std::optional<std::string> log_path;
  bool no_capture = false;
  colour_mode colour = colour_mode::auto_detect;
  report_format format = report_format::pretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::size_t> worker_threads;
  std::vector<std::string> skip_filters;
  std::optional<time_limits> limits;
  bool fail_fast = false;
  bool show_output = false;
};

}  // namespace docket
