/*
 * Decides whether a report is coloured and builds the object that switches colours on and off.
 * Control runs from make_colour_painter through colour_wanted to make_terminal_painter, which
 * picks escape sequences or console attributes; a null pointer at either level means the report
 * stays plain. The sequence painter puts its text into the sink it is handed, while the console
 * painter leaves the sink alone and changes the console itself. Both keep state between set and
 * reset, so one painter has to serve both calls of a pair.
 */
#include "runner/report/painters.h"

#include <string_view>
#include <utility>

#include "os/console.h"

namespace docket {
namespace {

// Both sequence builders loop over this list, so a colour missing here would never get a sequence.
// A further colour also needs its case in slot_of and a larger colour_sequences::colours.
constexpr std::array<colour, 4> report_colours = {colour::red, colour::green, colour::yellow,
                                                  colour::cyan};

/// Where `c` stands in report_colours (and so in colour_sequences::colours).
std::size_t slot_of(colour c) {
  switch (c) {
    case colour::red:
      return 0;
    case colour::green:
      return 1;
    case colour::yellow:
      return 2;
    case colour::cyan:
      return 3;
  }
  // Reached only by a value that no case names; slot 0 keeps the index inside the array.
  return 0;
}

/// The console's foreground bits (blue 1, green 2, red 4) of a report colour.
std::uint16_t console_bits_of(colour c) {
  switch (c) {
    case colour::red:
      return 4;
    case colour::green:
      return 2;
    case colour::yellow:
      // Mixed colours are sums of the bits: yellow is red 4 + green 2, cyan is green 2 + blue 1.
      return 6;
    case colour::cyan:
      return 3;
  }
  return 7;
}

/// Writes escape sequences through the sink.
class sequence_painter final : public colour_painter {
 public:
  explicit sequence_painter(colour_sequences sequences) : sequences_(std::move(sequences)) {}

  io_status set(text_sink& sink, colour c) override {
    const std::optional<std::string>& sequence = sequences_.colours[slot_of(c)];
    coloured_ = sequence.has_value();
    if (!coloured_) return os::success();
    return sink.write(*sequence);
  }

  io_status reset(text_sink& sink) override {
    if (!coloured_) return os::success();
    // Cleared before the write, so a second reset in a row writes nothing, even when this write
    // fails.
    coloured_ = false;
    return sink.write(sequences_.reset);
  }

 private:
  colour_sequences sequences_;
  bool coloured_ = false;  ///< whether the last set wrote a colour that a reset must undo
};

/// Changes the text attributes of the console behind standard output. The sink writes
/// through without a buffer, so everything written before a change is already out.
class console_painter final : public colour_painter {
 public:
  // The attributes are read once, here, so the painter has to be made before anything else changes
  // them.
  explicit console_painter(console_attribute_access console)
      : console_(console), original_(console.read().value_or(light_grey_on_black)) {}

  io_status set(text_sink&, colour c) override {
    // Keeps bits 4 to 7, the background, and replaces the low four bits: with 0x17 in force, red
    // gives 0x10 | 4 = 0x14.
    const auto background = static_cast<std::uint16_t>(original_ & 0xF0);
    // A failing call is ignored: colours vanish when output is not a console.
    console_.write(static_cast<std::uint16_t>(background | console_bits_of(c)));
    return os::success();
  }

  io_status reset(text_sink&) override {
    console_.write(original_);
    return os::success();
  }

 private:
  static constexpr std::uint16_t light_grey_on_black = 0x07;

  console_attribute_access console_;
  std::uint16_t original_;
};

}  // namespace

bool colour_wanted(colour_mode mode, bool no_capture, bool output_is_terminal) {
  switch (mode) {
    case colour_mode::always:
      return true;
    case colour_mode::never:
      return false;
    case colour_mode::auto_detect:
      return !no_capture && output_is_terminal;
  }
  return false;
}

colour_sequences ansi_sequences() {
  colour_sequences sequences;
  // The enumerator's numeric value becomes the digit after the 3, so a colour whose value is 1
  // yields ESC [ 3 1 m.
  for (const colour c : report_colours)
    sequences.colours[slot_of(c)] = "\x1b[3" + std::to_string(static_cast<int>(c)) + "m";
  sequences.reset = "\x1b[0m";
  return sequences;
}

std::optional<colour_sequences> description_sequences(const terminal_description& description) {
  // set_background is only tested for presence; its text is not used for the sequences.
  if (!description.set_foreground || !description.set_background) return std::nullopt;
  colour_sequences sequences;
  for (const colour c : report_colours) {
    const long index = static_cast<int>(c);
    // With 8 declared colours index 1 is kept; with 2, index 2 is dropped. When no number is
    // declared every colour is dropped, yet the result still holds a value, so the caller gets a
    // painter that writes nothing rather than null.
    if (!description.max_colours || *description.max_colours <= index) continue;
    const std::array<long, 1> parameters = {index};
    sequences.colours[slot_of(c)] = evaluate_capability(*description.set_foreground, parameters);
  }
  sequences.reset = description.exit_attributes.value_or("");
  return sequences;
}

std::unique_ptr<colour_painter> make_sequence_painter(colour_sequences sequences) {
  return std::make_unique<sequence_painter>(std::move(sequences));
}

std::unique_ptr<colour_painter> make_console_painter(console_attribute_access console) {
  return std::make_unique<console_painter>(console);
}

std::unique_ptr<colour_painter> make_terminal_painter(const os::variable_lookup& lookup,
                                                      bool console_attributes_platform) {
  std::optional<std::string> terminal = lookup("TERM");
  const std::optional<std::string> shell_console =
      console_attributes_platform ? lookup("MSYSCON") : std::nullopt;
  // A TERM that is set but empty does not count as missing here: MSYSCON is then not used as a
  // name, and the lookup below is skipped too.
  if (!terminal && shell_console) {
    terminal = *shell_console;
    // Four characters are the length of ".exe": "xterm.exe" becomes "xterm".
    if (terminal->ends_with(".exe")) terminal->resize(terminal->size() - 4);
  }
  if (terminal && !terminal->empty()) {
    if (const auto description = find_terminal_description(*terminal, lookup)) {
      std::optional<colour_sequences> sequences = description_sequences(*description);
      // A description that was found is final: without colour support there is no fallback to the
      // choices below, which serve only an unnamed or unknown terminal.
      if (!sequences) return nullptr;
      return make_sequence_painter(std::move(*sequences));
    }
  }
  if (console_attributes_platform && !shell_console) {
    return make_console_painter(
        {os::standard_output_text_attributes, os::set_standard_output_text_attributes});
  }
  return make_sequence_painter(ansi_sequences());
}

std::unique_ptr<colour_painter> make_colour_painter(colour_mode mode, bool no_capture,
                                                    const terminal_variables& terminal) {
  // Only an automatic choice asks whether standard output is a terminal.
  const bool asks_terminal = mode == colour_mode::auto_detect && !no_capture;
  if (!colour_wanted(mode, no_capture, asks_terminal && os::standard_output_is_terminal())) {
    return nullptr;
  }
  // Holds `terminal` by reference, which need only last for this call: the painters keep sequences
  // or console functions, not the lookup.
  const auto lookup = [&terminal](std::string_view name) -> std::optional<std::string> {
    const auto found = terminal.find(name);
    if (found == terminal.end()) return std::nullopt;
    return found->second;
  };
  return make_terminal_painter(lookup, os::colours_through_console_attributes);
}

}  // namespace docket
