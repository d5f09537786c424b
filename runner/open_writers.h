#pragma once
// The one place a report's writers are made: the list every event of a run or a listing
// goes through.

#include <cstddef>
#include <span>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/report/writer_list.h"

namespace docket {

/// The writers the options ask for, each on a sink of its own, in the order they hear each
/// event:
/// 1. the result log, when the options name one (--logfile);
/// 2. the format's writer on standard output: in a listing JSON lines for --format json and
///    otherwise the plain console listing (terse for --format terse); in a run the report in
///    its format, coloured as the options and the terminal decide, laid out for `workers`;
/// 3. in a run, one writer per report file of the options, in their order, each file told
///    apart from the others by the settings step (open_report_file_sink says what a report
///    file guarantees).
/// `table` is the whole case table (benchmark names are padded to its longest). An I/O error
/// when a file cannot be made; the files made before it are then taken back at the process's
/// early end.
io_result<writer_list> open_writers(const run_options& options, std::span<const case_record> table,
                                    std::size_t workers);

}  // namespace docket
