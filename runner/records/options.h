#pragma once
// The record of one process's command line and environment settings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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

/// One shard of a split run: `index` counts from 0 and is below `count`.
struct shard {
  std::size_t index = 0;
  std::size_t count = 1;
};

/// Whether a flaky case (one that failed an attempt and then passed one) passes.
enum class flaky_verdict { fail, pass };

/// How often each case runs: present when DOCKET_REPEAT or DOCKET_RETRIES is set.
struct attempt_policy {
  /// Attempts a case runs while they pass; the first failure ends them (DOCKET_REPEAT).
  std::size_t repeat = 1;
  /// Attempts that follow a failed one, ending at the first that passes (DOCKET_RETRIES).
  std::size_t retries = 0;
  flaky_verdict flaky = flaky_verdict::fail;  ///< DOCKET_FLAKY
};

/// One report file a run writes: its path as given, its format (json or junit) and the
/// setting that names it, for messages.
struct report_file {
  std::string path;
  report_format format = report_format::junit;
  std::string setting;
};

/// The stack reservation of a worker thread when no setting asks for another.
inline constexpr std::size_t default_worker_stack = std::size_t{2} * 1024 * 1024;

/// The variables that describe the terminal (TERM, TERMINFO, ...), by name: those that are set.
using terminal_variables = std::map<std::string, std::string, std::less<>>;

/// Everything the command line and the environment settings ask of a run, read once at start.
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
  /// --test-threads; for a run, the worker count once the settings are read (DOCKET_THREADS, else
  /// the processor count). A listing without --test-threads has none.
  std::optional<std::size_t> worker_threads;
  std::vector<std::string> skip_filters;
  std::optional<time_limits> limits;
  bool fail_fast = false;
  bool show_output = false;

  // What only the environment gives.
  std::optional<shard> part;  ///< absent: every selected case runs here
  std::vector<report_file> report_files;
  std::optional<std::string> shard_status_path;    ///< acknowledged when the run starts
  std::optional<std::string> premature_exit_path;  ///< a marker placed while the run goes on
  std::size_t worker_stack = default_worker_stack;
  std::optional<attempt_policy> attempts;  ///< absent: each case runs once, as it always has
  terminal_variables terminal;             ///< for the colours of the console report
};

}  // namespace docket
