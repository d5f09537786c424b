/*
 * Decides whether a run is coloured and, if so, has a painter made from the run's terminal
 * variables.
 */
#include "runner/report/colour.h"

#include <optional>
#include <string>
#include <string_view>

#include "os/console.h"
#include "runner/report/painters.h"

namespace docket {

std::unique_ptr<colour_painter> make_colour_painter(colour_mode mode, bool no_capture,
                                                    const terminal_variables& terminal) {
  // Only automatic detection without no-capture asks about the terminal; otherwise colour_wanted
  // gets false here and has the mode to go by.
  const bool terminal_output =
      mode == colour_mode::auto_detect && !no_capture && os::standard_output_is_terminal();
  if (!colour_wanted(mode, no_capture, terminal_output)) return nullptr;
  const auto lookup = [&terminal](std::string_view name) -> std::optional<std::string> {
    const auto found = terminal.find(name);
    if (found == terminal.end()) return std::nullopt;
    return found->second;
  };
  return make_terminal_painter(lookup, os::colours_through_console_attributes);
}

}  // namespace docket
