// The painter of a run, put together from the process's own environment and standard output.

#include "runner/report/colour.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/console.h"
#include "os/environment.h"
#include "runner/report/painters.h"

namespace docket {
namespace {

// The folders searched for terminal descriptions are named by paths, and read as paths: on
// POSIX a value that is not UTF-8 still names its folder. A value that no path of ours can carry
// (Windows) names no folder that could be read, and the search goes on past it as it does past
// any folder without the description.
bool names_description_folders(std::string_view name) {
  return name == "TERMINFO" || name == "TERMINFO_DIRS" || name == "HOME";
}

std::optional<std::string> environment_variable(std::string_view name) {
  if (!names_description_folders(name)) return os::get_variable(name);
  auto value = os::get_path_variable(name);
  if (value.kind != os::path_setting_kind::path) return std::nullopt;
  return std::move(value.path);
}

}  // namespace

std::unique_ptr<colour_painter> make_colour_painter(colour_mode mode, bool no_capture) {
  const bool terminal =
      mode == colour_mode::auto_detect && !no_capture && os::standard_output_is_terminal();
  if (!colour_wanted(mode, no_capture, terminal)) return nullptr;
  return make_terminal_painter(environment_variable, os::colours_through_console_attributes);
}

}  // namespace docket
