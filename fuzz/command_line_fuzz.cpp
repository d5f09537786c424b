// Fuzzes the command-line parse. The input is split at NUL bytes: a piece of the form
// DOCKET_NAME=value sets an environment variable the parse may read, every other piece is
// an argument after the invocation name.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/input_pieces.h"
#include "runner/settings/parse_unsigned.h"
#include "runner/settings/run_settings.h"

namespace {

/// The pieces of the current input: its variables and its arguments.
fuzz::input_pieces pieces;

std::optional<std::string> lookup(std::string_view name) { return pieces.lookup(name); }

/// Reads the input's variables as the runner reads the environment.
const docket::settings_reader reader{[](std::string_view name) { return pieces.path(name); }};

void check_threshold(const docket::time_threshold& threshold) {
  fuzz::require(threshold.warn_time <= threshold.critical_time,
                "a warn time above its critical time");
  fuzz::require(threshold.warn_time.count() >= 0, "a negative time limit");
}

/// What a successful parse must hold whatever the arguments.
void check_options(const docket::run_options& options) {
  using docket::report_format;
  const bool gated =
      options.format == report_format::json || options.format == report_format::junit ||
      options.fail_fast || options.run_in_process || options.exclude_abort_expected ||
      options.shuffle_seed.has_value() || options.shuffle || options.limits.has_value();
  fuzz::require(!gated || lookup("DOCKET_UNSTABLE"), "a gated option without the gate");
  fuzz::require(!options.worker_threads || *options.worker_threads > 0, "zero worker threads");
  if (options.limits) {
    check_threshold(options.limits->unit_limits);
    check_threshold(options.limits->integration_limits);
    check_threshold(options.limits->doc_limits);
  }
}

/// The integer rule read back: the value's decimal form is the text without "+" and
/// leading zeros.
void check_unsigned(std::string_view text) {
  const auto parsed = docket::parse_unsigned(text);
  if (parsed) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    fuzz::require(digits == std::to_string(*parsed), "parse_unsigned read another number");
  } else {
    fuzz::require(!parsed.failure().reason.empty(), "an integer error without a message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  pieces =
      fuzz::split_input(input, [](std::string_view piece) { return piece.starts_with("DOCKET_"); });
  std::vector<std::string> arguments = {"suite"};
  for (const std::string_view piece : pieces.others) {
    arguments.emplace_back(piece);
    check_unsigned(piece);
  }

  const docket::parsed_command_line parsed = docket::read_run_settings(arguments, reader);
  if (const auto* options = std::get_if<docket::run_options>(&parsed)) {
    check_options(*options);
  } else if (const auto* help = std::get_if<docket::help_request>(&parsed)) {
    fuzz::require(help->invocation == arguments.front(), "a help request for another invocation");
  } else {
    const auto& error = std::get<docket::parse_error>(parsed);
    fuzz::require(!error.message.empty(), "a parse error without a message");
    // Only a settings variable the input set can be refused as one.
    fuzz::require(!error.refused_at || !pieces.variables.empty(), "a variable refused unset");
  }
  return 0;
}
