// Finding a launch's core file by the system's naming and moving it into the kept folder.

#include "support/kept_core.h"

#include "os/core_file.h"
#include "os/filesystem.h"
#include "os/tree_copy.h"

namespace intake {

namespace {

// File times may lag the clock by a tick of the system's coarse clock: a core written just
// after the start can carry a time just before it. Cores older than this are another launch's.
constexpr auto time_slack = std::chrono::seconds(1);

}  // namespace

os::status keep_core_file(const core_search& search, const std::string& folder) {
  const auto name = os::core_file_name(search.tool_id, os::last_component(search.program));
  if (!name) return os::success();
  const std::string core = os::join_path(search.working_folder, *name);
  const auto written = os::last_written(core);
  if (!written || *written < search.started - time_slack || !os::is_regular_file(core)) {
    return os::success();
  }
  const std::string kept = os::join_path(folder, *name);
  if (os::rename_path(core, kept)) return os::success();
  // Another file system: a copy, then the core goes from the working folder.
  if (auto copied = os::copy_tree(core, kept); !copied) {
    (void)os::remove_file(kept);
    return copied;
  }
  return os::remove_file(core);
}

}  // namespace intake
