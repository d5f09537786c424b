#pragma once
// Terminal descriptions from the compiled capability database, and the parameter language
// of their capabilities.
//
// Why an interpreter rather than fixed escape sequences: the console colours with the bytes
// the user's terminal declares for itself. A terminal's description says how many colours it
// has and spells "set foreground" as a small program over the colour index (with its own
// arithmetic and branches), and terminals differ in those programs; only running the program
// gives the bytes that terminal understands, and a terminal without the capabilities gets no
// colour at all instead of bytes it would print as garbage.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"

namespace docket {

/// The capabilities of a terminal that colouring needs.
struct terminal_description {
  std::optional<long> max_colours;             ///< "colors"
  std::optional<std::string> set_foreground;   ///< "setaf", parameterised by colour index
  std::optional<std::string> set_background;   ///< "setab"
  std::optional<std::string> exit_attributes;  ///< "sgr0"
};

/// Parses a compiled description: the legacy format (16-bit numbers) or the extended one
/// (32-bit numbers). Nothing when the bytes are not a well-formed description or are more
/// than the format allows (4096 bytes for the legacy format, 32768 for the extended one).
std::optional<terminal_description> parse_terminal_description(std::string_view bytes);

/// The directories searched for descriptions, in order: $TERMINFO, $HOME/.terminfo, each
/// entry of $TERMINFO_DIRS (an empty entry standing for the default directories), then the
/// default directories /etc/terminfo, /lib/terminfo and /usr/share/terminfo.
std::vector<std::string> terminfo_directories(const os::variable_lookup& lookup);

/// Finds and reads the description of `terminal_name` in the search directories, under
/// both the "x/xterm" and the hexadecimal "78/xterm" layout. A file larger than the format
/// allows is refused after reading one byte past the limit.
std::optional<terminal_description> find_terminal_description(std::string_view terminal_name,
                                                              const os::variable_lookup& lookup);

/// Evaluates a parameterised capability string with up to nine numeric parameters.
/// Arithmetic wraps, a division by zero gives 0, widths and precisions are capped at 256
/// columns, and an output longer than 4096 bytes gives the empty string instead.
std::string evaluate_capability(std::string_view capability, std::span<const long> parameters);

}  // namespace docket
