#pragma once
// The static description of a case, shared by the suite's table and every part of the runner.

#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace docket {

/// How an abort of a case is judged.
enum class expectation { none, any, with_text };

/// Which pair of time limits applies to a case and how reports class it.
enum class case_kind { unit, integration, documentation, unspecified };

/// Why an entry routine says its case failed.
struct case_failure {
  std::string text;
};

/// What an entry routine returns: success, or why the case failed.
using entry_result = os::status_of<case_failure>;

/// Runs one case. It returns, or aborts by throwing (see runner/abort.h).
using entry_routine = entry_result (*)();

/// One case as a suite's table declares it. Plain constant data: the runner copies it.
struct case_record {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;
  unsigned start_line = 0;
  unsigned start_col = 0;
  unsigned end_line = 0;
  unsigned end_col = 0;
  expectation abort_expectation = expectation::none;
  std::string_view abort_text;  ///< only with expectation::with_text
  bool expects_compile_failure = false;
  bool compile_only = false;
  docket::case_kind case_kind = docket::case_kind::unspecified;
  entry_routine entry = nullptr;
  bool benchmark = false;  ///< a measured entry rather than a judged case
};

}  // namespace docket
