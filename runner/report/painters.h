#pragma once
// The colour painters and the choice between them; make_colour_painter (colour.h) puts them
// together with the process's own environment and standard output.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runner/report/colour.h"
#include "runner/report/terminfo.h"

namespace docket {

/// Whether the report is coloured: always, never, or (auto) when output is not left
/// uncaptured and standard output is an interactive terminal.
bool colour_wanted(colour_mode mode, bool no_capture, bool output_is_terminal);

/// Escape sequences for the four report colours (red, green, yellow, cyan) and the reset;
/// a colour without a sequence is dropped, and so is the reset that would follow it.
struct colour_sequences {
  std::array<std::optional<std::string>, 4> colours;
  std::string reset;
};

/// The standard ANSI sequences: ESC [ 3 N m, reset ESC [ 0 m.
colour_sequences ansi_sequences();

/// The sequences of a terminal description: its setaf evaluated with each colour index and
/// its sgr0. Nothing when the description lacks setaf or setab; a colour whose index is not
/// below the declared number of colours is dropped.
std::optional<colour_sequences> description_sequences(const terminal_description& description);

/// A painter that writes escape sequences into the report.
std::unique_ptr<colour_painter> make_sequence_painter(colour_sequences sequences);

/// Reads and changes the text attributes of the console behind standard output.
struct console_attribute_access {
  std::optional<std::uint16_t> (*read)();
  bool (*write)(std::uint16_t attributes);
};

/// A painter that changes the console's text attributes; the attributes in force when it
/// is made (light grey on black when they cannot be read) are what it restores.
std::unique_ptr<colour_painter> make_console_painter(console_attribute_access console);

/// How colour reaches the screen, decided from the environment:
/// - the description named by TERM (on Windows, when TERM is not set, by MSYSCON without
///   its ".exe") in the capability database decides when one is found; without setaf or
///   setab colour is dropped (null);
/// - otherwise, when MSYSCON is set on Windows (a Unix-like shell's own terminal window),
///   the ANSI sequences;
/// - otherwise the console text attributes where the platform colours through them, and the
///   ANSI sequences elsewhere.
std::unique_ptr<colour_painter> make_terminal_painter(const os::variable_lookup& lookup,
                                                      bool console_attributes_platform);

}  // namespace docket
