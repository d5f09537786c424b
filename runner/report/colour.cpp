// The painter of a run, put together from the process's own environment and standard output.

#include "runner/report/colour.h"

#include <optional>
#include <string>
#include <string_view>

#include "os/console.h"
#include "os/environment.h"
#include "runner/report/painters.h"

namespace docket {
namespace {

std::optional<std::string> environment_variable(std::string_view name) {
  return os::get_variable(name);
}

}  // namespace

std::unique_ptr<colour_painter> make_colour_painter(color_mode mode, bool no_capture) {
  const bool terminal =
      mode == color_mode::auto_detect && !no_capture && os::standard_output_is_terminal();
  if (!colour_wanted(mode, no_capture, terminal)) return nullptr;
  return make_terminal_painter(environment_variable, os::colours_through_console_attributes);
}

}  // namespace docket
