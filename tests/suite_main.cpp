// The intake suite's entry: the case runner over every case the program declares.

#include <array>
#include <optional>
#include <utility>

#include "runner/case_declaration.h"
#include "runner/runner_main.h"
#include "support/keep_homes_setting.h"

namespace {

/// Which homes outlive their case (INTAKE_KEEP_HOMES) is settled before any case runs.
std::optional<docket::parse_error> keep_homes_refusal() {
  auto keeping = intake::keep_homes_setting();
  if (keeping) return std::nullopt;
  return docket::parse_error{std::move(keeping.failure().message),
                             docket::source_location::current()};
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr std::array<docket::suite_setting_check, 1> suite_checks{keep_homes_refusal};
  return docket::suite_entry(argc, argv, docket::declared_cases(), suite_checks);
}
