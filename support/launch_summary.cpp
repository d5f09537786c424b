// The lines on a kept home's last launch.

#include "support/launch_summary.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "os/debug_quote.h"

namespace intake {

namespace {

// Turns a recorded launch into readable lines without changing it. The launch keeps launcher, tool
// and arguments in one word sequence, so launch_summary first finds the tool's place and splits
// the rest around it. How the run ended arrives as finished text in `ending`, which is copied
// unchanged.
constexpr std::string_view message_file_option = "--message-file";

/// Words in debug quoting, as a list: ["new-alarm", "+1h"].
std::string quoted_list(std::vector<std::string>::const_iterator first,
                        std::vector<std::string>::const_iterator last) {
  std::string text = "[";
  for (auto word = first; word != last; ++word) {
    // An empty range gives "[]".
    if (word != first) text += ", ";
    text += os::debug_quote(*word);
  }
  return text + "]";
}

}  // namespace

std::string status_text(const os::exit_status& status) {
  if (status.signal == 0) return "exit code " + std::to_string(status.code);
  std::string text = "signal " + std::to_string(status.signal);
  // A signal without a known name keeps its bare number.
  if (const std::string name = os::signal_name(status.signal); !name.empty()) text += ", " + name;
  return text;
}

std::string launch_summary(const recorded_launch& recorded, std::string_view ending) {
  const launch_description& launch = recorded.launch;
  // Word 0 is the program, so word n is arguments[n - 1]; the clamp keeps that index in range.
  // With program "wrap", arguments {"-q", "vell", "add"} and tool_word 2, the tool is "vell", the
  // launcher ["wrap", "-q"] and the arguments ["add"].
  const std::size_t tool_word = std::min(recorded.tool_word, launch.arguments.size());
  const std::string& tool = tool_word == 0 ? launch.program : launch.arguments[tool_word - 1];
  const auto arguments = launch.arguments.begin() + static_cast<std::ptrdiff_t>(tool_word);
  std::string text =
      launch.tool_name + ": " + os::debug_quote(tool) + " (" +
      (launch.named_by.empty() ? std::string("beside the suite") : "from " + launch.named_by) +
      ")\n";
  if (tool_word > 0) {
    std::vector<std::string> launcher{launch.program};
    launcher.insert(launcher.end(), launch.arguments.begin(), arguments - 1);
    text += "launcher: " + quoted_list(launcher.begin(), launcher.end()) + "\n";
  }
  text += "arguments: " + quoted_list(arguments, launch.arguments.end()) + "\n";
  // Searching after the tool's word keeps a launcher's own option from matching.
  const auto option = std::find(arguments, launch.arguments.end(), message_file_option);
  // A present but empty body still counts, as 0 bytes.
  if (launch.standard_input) {
    text +=
        "body: on standard input, " + std::to_string(launch.standard_input->size()) + " bytes\n";
  } else if (option != launch.arguments.end() && option + 1 != launch.arguments.end()) {
    text += "body: in the message file " + os::debug_quote(*(option + 1)) + "\n";
  } else {
    text += "body: in the arguments (positional)\n";
  }
  text += "status: " + std::string(ending) + "\n";
  return text;
}

}  // namespace intake
