#pragma once
// The report files the environment asks for, written beside the console report.

#include <vector>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// The report files the environment asks for: DOCKET_JUNIT_FILE and XML_OUTPUT_FILE (the XML
/// report; one file when both name the same path) and DOCKET_JSON_FILE (the event stream). An
/// empty value, one that cannot name a file (Windows: not text), or an event stream on the XML
/// report's path is refused with a message naming the variable; none is taken for unset.
settings_result<std::vector<report_file>> report_file_settings(const settings_reader& reader);

}  // namespace docket
