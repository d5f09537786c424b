#pragma once
// How a coloured piece of the console report reaches the screen.

#include <memory>

#include "runner/records/options.h"
#include "runner/report/text_sink.h"

namespace docket {

/// Colour indexes of the console report.
enum class colour { red = 1, green = 2, yellow = 3, cyan = 6 };

/// Turns colour requests into what the terminal understands. The console writer calls
/// `set` before a coloured piece and `reset` after it; both write through `sink`
/// (or, on the Windows console, flush and change the console's attributes).
class colour_painter {
 public:
  virtual ~colour_painter() = default;
  virtual io_status set(text_sink& sink, colour c) = 0;
  virtual io_status reset(text_sink& sink) = 0;
};

/// The painter for a run: null when colour is off (colour mode, no-capture and whether
/// standard output is a terminal decide), otherwise the one that suits the terminal that
/// `terminal` (run_options::terminal) describes.
std::unique_ptr<colour_painter> make_colour_painter(colour_mode mode, bool no_capture,
                                                    const terminal_variables& terminal);

}  // namespace docket
