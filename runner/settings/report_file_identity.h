#pragma once
// Report settings told apart by the file they lead to, in the settings step.

#include <optional>
#include <string>
#include <vector>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"

namespace docket {

/// `files`, each file once, or the refusal of one file under two names. Files are told apart
/// by what they are, not by how they are spelled; a link is followed, also to a file not made
/// yet. Two settings on one file are refused (two XML settings are written once), and so is a
/// file that is standard output or the result log at `log_path`. Nothing is made.
settings_result<std::vector<report_file>> distinct_report_files(
    const std::vector<report_file>& files, const std::optional<std::string>& log_path);

}  // namespace docket
