// The intake suite's entry: the case runner over every case the program declares.

#include <array>
#include <optional>
#include <utility>

#include "runner/case_declaration.h"
#include "runner/runner_main.h"
#include "support/suite_settings.h"

namespace {

/// The suite's own variables, read once before any case runs and handed to support/; a refused
/// one stops the suite as a refused runner variable does.
std::optional<docket::parse_error> read_suite_settings_once() {
  auto read = intake::read_suite_settings(docket::settings_reader());
  if (!read) return std::move(read.failure());
  intake::use_suite_settings(std::move(*read));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr std::array<docket::suite_setting_check, 1> suite_checks{
      read_suite_settings_once};
  return docket::suite_entry(argc, argv, docket::declared_cases(), suite_checks);
}
