// The runner's entry: parse, then list or run, and end the process with the right status.

#include "runner/runner_main.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "os/arguments.h"
#include "os/inherited_state.h"
#include "os/interrupt.h"
#include "os/standard_streams.h"
#include "runner/abort.h"
#include "runner/bazel_protocol.h"
#include "runner/capture.h"
#include "runner/case_worker.h"
#include "runner/open_writers.h"
#include "runner/run_clock.h"
#include "runner/run_end.h"
#include "runner/run_record/run_record.h"
#include "runner/scheduler.h"
#include "runner/selection.h"
#include "runner/settings/run_settings.h"
#include "runner/settings/usage.h"
#include "runner/shuffle.h"

namespace docket {

namespace {

/// Ends a run that failed for a reason other than its cases: it says `say` on standard error
/// and tells Bazel `why` (TEST_INFRASTRUCTURE_FAILURE_FILE), unless a stop request came first:
/// a stop is no infrastructure failure, and what failed (a report file refused, say) failed
/// because the run is stopping.
[[noreturn]] void end_with_infrastructure_failure(run_ending how, const run_end_places& places,
                                                  std::function<void()> say, std::string why) {
  end_run(how, places, run_end_words{std::move(say), std::move(why)});
}

[[noreturn]] void end_with_io_error(const run_end_places& places, const io_error& failure) {
  end_with_infrastructure_failure(
      run_ending::failed_to_report, places,
      [&failure] {
        (void)os::write_standard_error(
            "error: io error when listing tests: " + failure.description + "\n");
      },
      "io error: " + failure.description);
}

std::string_view kind_word(const case_record& record) {
  return record.benchmark ? "benchmark" : "test";
}

/// The listing of --list: the selected entries, in table order, nothing run.
io_status list_cases(const run_options& options, std::span<const case_record> table) {
  io_result<writer_list> opened = open_writers(options, table, 1);
  if (!opened) return opened.failure();
  writer_list& writers = *opened;

  std::vector<planned_case> selected = select_cases(options, table);
  keep_shard(selected, options.part);
  if (io_status written = writers.send(&report_writer::listing_start); !written) return written;
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  for (const planned_case& entry : selected) {
    (entry.record.benchmark ? benchmarks : tests) += 1;
    if (io_status written =
            writers.send(&report_writer::case_listed, entry, kind_word(entry.record));
        !written) {
      return written;
    }
  }
  if (io_status written = writers.send(&report_writer::listing_end, tests, benchmarks); !written) {
    return written;
  }
  return writers.finish();
}

/// The seed the run is shuffled with, if any. Deriving one from a clock before 1970 aborts.
std::optional<std::uint64_t> choose_seed(const run_options& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (since_epoch.count() < 0) {
    abort_case("Failed to get system time: the clock is set before 1970-01-01 00:00:00 UTC");
  }
  return static_cast<std::uint64_t>(since_epoch.count());
}

/// Ends the process for a refused option or settings variable. A variable's refusal is the
/// main thread's abort at the place that refused it; an option's is an "error: " line.
[[noreturn]] void end_with_parse_error(const run_end_places& places, const parse_error& error) {
  end_with_infrastructure_failure(
      run_ending::refused, places,
      [&error] {
        if (error.refused_at) {
          write_abort_report(error.message, *error.refused_at);
        } else {
          (void)os::write_standard_error("error: " + error.message + "\n");
        }
      },
      "refused setting: " + error.message);
}

/// A run: prepare, select and order the cases, then let the scheduler run and report them.
/// Returns the summary or an I/O error.
io_result<run_summary> run_cases(const run_options& options, std::span<const case_record> table) {
  const std::size_t workers = options.worker_threads.value_or(1);
  io_result<writer_list> writers = open_writers(options, table, workers);
  if (!writers) return writers.failure();

  const run_clock& clock = steady_run_clock();
  const run_clock::time_point started = clock.now();
  std::vector<planned_case> selected = select_cases(options, table);
  keep_shard(selected, options.part);
  run_plan plan;
  for (planned_case& entry : selected) {
    (entry.measured ? plan.benchmarks : plan.cases).push_back(std::move(entry));
  }
  plan.filtered_out_count = table.size() - selected.size();
  plan.shuffle_seed = choose_seed(options);
  if (plan.shuffle_seed) shuffle_cases(plan.cases, *plan.shuffle_seed);

  schedule_settings settings;
  settings.worker_count = workers;
  settings.fail_fast = options.fail_fast;
  settings.run_cases = options.run_cases;
  settings.attempts = options.attempts;
  thread_launcher launcher(
      case_run_settings{options.no_capture, options.limits, options.worker_stack}, clock);
  io_result<run_summary> finished =
      execute_run(std::move(plan), started, settings, launcher, *writers, clock);
  if (!finished) return finished;
  if (io_status closed = writers->finish(); !closed) return closed.failure();
  return finished;
}

/// Lists or runs the cases and ends the run as it ended; returns only after a help request.
void list_or_run(std::vector<std::string> arguments, std::span<const case_record> table,
                 std::span<const suite_setting_check> suite_checks, run_end_places& places) {
  // The runner works on copies of the records, made before anything is selected or run.
  const std::vector<case_record> records(table.begin(), table.end());
  // Every setting, read once: the command line and the environment.
  parsed_command_line parsed = read_run_settings(arguments, settings_reader());
  // A failed write of the help or the warning has no one to tell: after the help the process
  // ends, and a run reports its own write failures later.
  if (const auto* help = std::get_if<help_request>(&parsed)) {
    (void)os::write_standard_output(usage_text(help->invocation));
    return;
  }
  if (const auto* error = std::get_if<parse_error>(&parsed)) end_with_parse_error(places, *error);
  // The suite's own settings, with the same refusal as the runner's.
  for (const suite_setting_check check : suite_checks) {
    if (const std::optional<parse_error> refusal = check()) {
      end_with_parse_error(places, *refusal);
    }
  }
  run_options& options = std::get<run_options>(parsed);
  if (options.log_path) (void)os::write_standard_output("warning: `--logfile` is deprecated");
  if (io_status acknowledged = acknowledge_shard_protocol(options.shard_status_path);
      !acknowledged) {
    end_with_io_error(places, acknowledged.failure());
  }
  io_result<std::optional<std::string>> marker =
      place_premature_exit_marker(options.premature_exit_path);
  if (!marker) end_with_io_error(places, marker.failure());
  places.premature_exit_marker = std::move(*marker);

  if (options.list_only) {
    if (io_status listed = list_cases(options, records); !listed) {
      end_with_io_error(places, listed.failure());
    }
    end_run(run_ending::completed, places);
  }
  const io_result<run_summary> finished = run_cases(options, records);
  if (!finished) end_with_io_error(places, finished.failure());
  end_run(finished->failed_count == 0 ? run_ending::completed : run_ending::completed_with_failures,
          places);
}

[[noreturn]] void end_with_main_thread_abort(const run_end_places& places,
                                             const abort_signal& aborted) {
  end_with_infrastructure_failure(run_ending::aborted, places, {},
                                  "the main thread aborted: " + aborted.text());
}

}  // namespace

void runner_main(std::vector<std::string> arguments, std::span<const case_record> table,
                 std::span<const suite_setting_check> suite_checks, run_end_places& places) {
  try {
    route_standard_streams();
    list_or_run(std::move(arguments), table, suite_checks, places);
  } catch (...) {
    end_with_main_thread_abort(places,
                               abort_from_current_exception("an exception of unknown type"));
  }
}

int suite_entry(int argc, char** argv, std::span<const case_record> table,
                std::span<const suite_setting_check> suite_checks) {
  // Before anything opens a file or starts a thread.
  os::mend_inherited_state();
  (void)os::watch_for_interrupts([] { end_run(run_ending::stopped); });
  set_current_thread_name("main");
  // Read first, so that every abort report honours it; the rest is read with the command line.
  use_backtrace_style(backtrace_style_for(backtrace_setting(settings_reader())));
  run_end_places places;
  places.infrastructure_failure_file = infrastructure_failure_setting(settings_reader());
  std::vector<std::string> arguments;
  try {
    auto read = os::process_arguments(argc, argv);
    if (!read) {
      abort_case("process argument " + std::to_string(read.failure().index) +
                 " is not valid Unicode text");
    }
    arguments = std::move(*read);
  } catch (const abort_signal& aborted) {
    end_with_main_thread_abort(places, aborted);
  }
  os::ignore_broken_pipe_signal();
  runner_main(std::move(arguments), table, suite_checks, places);
  // The help was asked for and written.
  end_run(run_ending::completed, places);
}

}  // namespace docket
