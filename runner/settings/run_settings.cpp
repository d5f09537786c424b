/*
 * Turns the command line and the environment into the options of a run. The command line is parsed
 * first; only if that yields run options are the environment's settings added to them, and the
 * first refused value replaces the whole result. A listing stops partway, before the settings that
 * matter only when tests run. The readers at the end each fetch one setting and supply its default
 * where it has one.
 */
#include "runner/settings/run_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "os/thread.h"
#include "runner/settings/field_binding.h"
#include "runner/settings/report_file_identity.h"
#include "runner/settings/report_file_settings.h"
#include "runner/settings/shards.h"

namespace docket {

namespace {

/// What only the environment adds to the command line's options.
os::status_of<parse_error> add_environment(run_options& options, const settings_reader& reader) {
  // Misspelt names are looked for before any value is read, so a slip is reported ahead of a bad
  // value.
  const std::array<table_names, 1> tables{runner_variable_names};
  if (std::optional<parse_error> slip = reader.name_slip(tables)) return std::move(*slip);
  if (std::optional<std::string> filter = reader.read(variables::bazel_test_filter)) {
    // Joins the filters of the command line and does not replace them.
    options.filters.push_back(std::move(*filter));
  }
  settings_result<std::optional<shard>> part = shard_setting(reader);
  if (!part) return std::move(part.failure());
  options.part = *part;
  settings_result<std::vector<report_file>> files = report_file_settings(reader);
  // Skipped for a listing, which therefore accepts two settings on one file if their spellings
  // differ.
  if (files && !options.list_only) files = distinct_report_files(*files, options.log_path);
  if (!files) return std::move(files.failure());
  options.report_files = std::move(*files);
  const std::array<field_binding<run_options>, 2> marker_files{
      bind_field(variables::bazel_shard_status_file, &run_options::shard_status_path),
      bind_field(variables::bazel_premature_exit_file, &run_options::premature_exit_path),
  };
  if (os::status_of<parse_error> marked = fill_fields(options, marker_files, reader); !marked) {
    return marked;
  }
  settings_result<bool> bazel_fail_fast = reader.read(variables::bazel_fail_fast);
  if (!bazel_fail_fast) return std::move(bazel_fail_fast.failure());
  // The variable can switch fail-fast on but not off: --fail-fast holds even when it reads as
  // false.
  options.fail_fast = options.fail_fast || *bazel_fail_fast;
  // A bad thread, repeat or retry value below does not refuse a listing, because it is not read.
  if (options.list_only) return os::success();

  // A count from the command line wins, and the variable is then not read here, so a bad value in
  // it goes unreported at this step.
  if (!options.worker_threads) {
    settings_result<std::size_t> workers = default_worker_threads(reader);
    if (!workers) return std::move(workers.failure());
    options.worker_threads = *workers;
  }
  options.worker_stack = worker_stack_setting(reader);
  settings_result<std::optional<attempt_policy>> attempts = attempt_setting(reader);
  if (!attempts) return std::move(attempts.failure());
  options.attempts = *attempts;
  // Records a variable under its own name only when it has a value, so an unset one leaves no
  // entry.
  const auto describe_terminal = [&](const auto& row) {
    if (std::optional<std::string> value = reader.read(row)) {
      options.terminal.emplace(row.name, std::move(*value));
    }
  };
  describe_terminal(variables::term);
  describe_terminal(variables::msyscon);
  describe_terminal(variables::terminfo);
  describe_terminal(variables::terminfo_dirs);
  describe_terminal(variables::home);
  return os::success();
}

}  // namespace

// Any other outcome of parsing goes back untouched. The pointer reaches into parsed, so the
// environment's additions are made in place.
parsed_command_line read_run_settings(const std::vector<std::string>& arguments,
                                      const settings_reader& reader) {
  parsed_command_line parsed = parse_command_line(arguments, reader);
  auto* options = std::get_if<run_options>(&parsed);
  if (!options) return parsed;
  if (os::status_of<parse_error> added = add_environment(*options, reader); !added) {
    return std::move(added.failure());
  }
  return parsed;
}

settings_result<std::size_t> default_worker_threads(const settings_reader& reader) {
  settings_result<std::optional<std::uint64_t>> count = reader.read(variables::threads);
  if (!count) return std::move(count.failure());
  if (*count) return static_cast<std::size_t>(**count);
  // At least one worker, even if the processor count is given as 0.
  return std::size_t{std::max(os::processor_count(), 1U)};
}

// The reader gives a plain optional here, so there is no refusal to pass on.
std::size_t worker_stack_setting(const settings_reader& reader) {
  const std::optional<std::uint64_t> size = reader.read(variables::worker_stack);
  return size ? static_cast<std::size_t>(*size) : default_worker_stack;
}

// All three variables are read before any decision, so a bad flaky value is refused even when
// nothing is repeated or retried. With neither repeat nor retries set there is no policy. Retries
// of 2 alone gives repeat 1, retries 2 and the verdict fail.
settings_result<std::optional<attempt_policy>> attempt_setting(const settings_reader& reader) {
  settings_result<std::optional<std::uint64_t>> repeat = reader.read(variables::repeat);
  if (!repeat) return std::move(repeat.failure());
  settings_result<std::optional<std::uint64_t>> retries = reader.read(variables::retries);
  if (!retries) return std::move(retries.failure());
  settings_result<std::optional<std::string>> flaky = reader.read(variables::flaky);
  if (!flaky) return std::move(flaky.failure());
  if (!*repeat && !*retries) return std::optional<attempt_policy>{};
  attempt_policy policy;
  policy.repeat = static_cast<std::size_t>(repeat->value_or(1));
  policy.retries = static_cast<std::size_t>(retries->value_or(0));
  // An unset value compares unequal to "pass" and so counts as fail.
  policy.flaky = *flaky == "pass" ? flaky_verdict::pass : flaky_verdict::fail;
  return std::optional<attempt_policy>{policy};
}

std::optional<std::string> backtrace_setting(const settings_reader& reader) {
  return reader.read(variables::backtrace);
}

std::optional<std::string> infrastructure_failure_setting(const settings_reader& reader) {
  return reader.read(variables::bazel_infrastructure_failure_file);
}

}  // namespace docket
