// The texts of a hang record: hang.txt and the short form.

#include "support/hang_record.h"

#include <algorithm>
#include <utility>

#include "os/debug_quote.h"
#include "os/process.h"

namespace intake {

namespace {

constexpr std::size_t summary_processes = 3;
constexpr std::size_t summary_threads = 2;
constexpr std::size_t summary_frames = 3;

std::string command_text(const os::process_state& process) {
  if (process.command.empty()) return "(command not readable)";
  std::string text;
  for (const std::string& word : process.command) {
    if (!text.empty()) text += ' ';
    text += os::debug_quote_bytes(word);
  }
  return text;
}

/// The last component of the command's first word, for the short form: "vell".
std::string program_name(const os::process_state& process) {
  if (process.command.empty()) return "?";
  const std::string& first = process.command.front();
  const auto slash = first.find_last_of("/\\");
  return os::debug_quote_bytes(slash == std::string::npos ? first : first.substr(slash + 1));
}

/// Every line of `text` with `indent` before it.
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out += indent;
    out += text.substr(0, end);
    out += '\n';
    // A last line without a line break is still given one, while a text that ends in a break gets
    // no blank line after it: "a\nb" and "a\nb\n" both give two lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The pointer goes into `record.traces` and holds only as long as that vector is unchanged. Null
// means that no trace was made for this process, which both callers report in their own words.
const traced_process* trace_of(const hang_record& record, std::uint64_t id) {
  for (const traced_process& trace : record.traces) {
    if (trace.id == id) return &trace;
  }
  return nullptr;
}

// The bound is asked about first, so a gdb killed at the bound is described that way whatever
// status it carries.
std::string debugger_ending(const os::debugger_output& output) {
  if (output.ended_by_bound) return "it had not finished when the record's time was up: killed";
  if (!output.status) return "its end could not be seen";
  if (output.status->signal != 0) {
    std::string text = "it ended by signal " + std::to_string(output.status->signal);
    if (const std::string name = os::signal_name(output.status->signal); !name.empty()) {
      text += ", " + name;
    }
    return text;
  }
  return "it exited with code " + std::to_string(output.status->code);
}

// Tries the reasons for a missing backtrace in turn: no debugger, no trace, a failed start. Only
// past these is gdb's text printed, and the first check is what lets `record.debugger` be
// dereferenced further down.
std::string backtrace_section(const hang_record& record, const os::process_state& process) {
  if (!record.debugger) return "  backtrace: none, " + record.untraced_because + "\n";
  const traced_process* trace = trace_of(record, process.id);
  if (!trace) return "  backtrace: none, the record's time was up before gdb reached it\n";
  const os::debugger_output& output = trace->output;
  if (!output.start_failure.empty()) {
    return "  backtrace: none, " + os::debug_quote_bytes(*record.debugger) +
           " could not be started: " + output.start_failure + "\n";
  }
  std::string text = "  backtrace (" + os::debug_quote_bytes(*record.debugger) + "; " +
                     debugger_ending(output) + (output.cut_short ? "; cut short" : "") + "):\n";
  return text + indented(output.text, "    ");
}

// Fields the snapshot left empty get no line, except the command and the state, which say that
// they are not known. The blank line at the end parts this process from the next.
std::string process_section(const hang_record& record, const os::process_state& process) {
  std::string text = "process " + std::to_string(process.id) + " (parent " +
                     std::to_string(process.parent_id) + "): " + command_text(process) + "\n";
  text += "  state: " + (process.state.empty() ? std::string("unknown") : process.state) + "\n";
  if (!process.wait_channel.empty()) text += "  waits in: " + process.wait_channel + "\n";
  if (!process.system_call.empty()) text += "  system call: " + process.system_call + "\n";
  if (!process.kernel_stack.empty()) {
    text += "  kernel stack:\n" + indented(process.kernel_stack, "    ");
  }
  if (!process.threads.empty()) {
    text += "  threads:\n";
    for (const os::thread_state& thread : process.threads) {
      text += "    " + std::to_string(thread.id) + ": " + thread.state;
      if (!thread.wait_channel.empty()) text += ", waits in " + thread.wait_channel;
      text += "\n";
    }
  }
  return text + backtrace_section(record, process) + "\n";
}

/// The name of the function a gdb frame line shows, from after its "#N" to the parenthesis that
/// opens its arguments, outside template brackets: "#1  0x... in read (fd=3) at x.c:7" is "read".
std::string frame_function(std::string_view line) {
  const auto space = line.find_first_of(" \t");
  if (space == std::string_view::npos) return "??";
  line.remove_prefix(space);
  // With only blanks left the search gives npos, and `remove_prefix` past the end is undefined, so
  // the count is held to the line's size.
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
  if (line.starts_with("0x")) {
    const auto in = line.find(" in ");
    if (in == std::string_view::npos) return "??";
    line.remove_prefix(in + 4);
  }
  // For `run<std::pair<int, int> > (x=...)` the depth goes 1, 2, 1, 0, and the " (" found at 0
  // ends the name. The " (" in `std::function<void (int)>` is met at depth 1 and passed over.
  int depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '<') ++depth;
    // The guard keeps the `>` of a name such as `operator->` from taking the depth below 0, where
    // the " (" after it would no longer match.
    if (line[i] == '>' && depth > 0) --depth;
    if (depth == 0 && line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '(') {
      line = line.substr(0, i);
      break;
    }
  }
  return line.empty() ? "??" : std::string(line);
}

bool is_frame_line(std::string_view line) {
  return line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9';
}

std::string summary_line(const hang_record& record, const os::process_state& process) {
  std::string line = "process " + std::to_string(process.id) + " " + program_name(process) + ": " +
                     (process.state.empty() ? std::string("state unknown") : process.state);
  if (!process.wait_channel.empty()) line += ", waits in " + process.wait_channel;
  if (!record.debugger) return line + "; " + record.untraced_because + "\n";
  const traced_process* trace = trace_of(record, process.id);
  // A gdb that was not run on this process and one that failed to start read the same here;
  // hang.txt tells them apart.
  if (!trace || !trace->output.start_failure.empty()) return line + "; no backtrace\n";
  const auto threads = innermost_frames(trace->output.text, summary_frames);
  if (threads.empty()) return line + "; gdb showed no frame\n";
  // Frames run from the innermost outwards, so "read < main" means that main called read; a " | "
  // parts the second thread from the first.
  for (std::size_t i = 0; i < threads.size() && i < summary_threads; ++i) {
    line += i == 0 ? "; frames: " : " | ";
    for (std::size_t f = 0; f < threads[i].size(); ++f) {
      if (f != 0) line += " < ";
      line += threads[i][f];
    }
  }
  if (threads.size() > summary_threads) {
    line += " (and " + std::to_string(threads.size() - summary_threads) + " more threads)";
  }
  return line + "\n";
}

}  // namespace

std::vector<std::vector<std::string>> innermost_frames(std::string_view backtrace,
                                                       std::size_t per_thread) {
  std::vector<std::vector<std::string>> threads;
  bool in_thread = false;
  while (!backtrace.empty()) {
    const auto end = backtrace.find('\n');
    std::string_view line = backtrace.substr(0, end);
    // Without the npos case, `end + 1` would wrap to 0 on a last line with no break and the loop
    // would not end.
    backtrace.remove_prefix(end == std::string_view::npos ? backtrace.size() : end + 1);
    // A header only closes the current thread; the next frame line opens the new one, so a thread
    // without frames leaves no empty entry.
    if (line.starts_with("Thread ")) {
      in_thread = false;
      continue;
    }
    if (!is_frame_line(line)) continue;
    // Output without headers still splits into threads, as each "#0 " starts one. The space is
    // part of the test, and a first frame line opens a thread whatever its number.
    if (!in_thread || line.starts_with("#0 ")) {
      threads.emplace_back();
      in_thread = true;
    }
    if (threads.back().size() < per_thread) threads.back().push_back(frame_function(line));
  }
  return threads;
}

std::string hang_file_text(const hang_record& record, std::size_t most_bytes) {
  std::string text = record.tool_name + " " + record.why +
                     "; this is what it was doing when the suite ended it.\n\n";
  for (const os::process_state& process : record.tree.processes) {
    text += process_section(record, process);
  }
  if (record.tree.processes.empty()) text += "Its process had gone: nothing could be seen.\n";
  if (record.tree.more != 0) {
    text += std::to_string(record.tree.more) + " more processes were not recorded.\n";
  }
  if (record.untraced != 0) {
    text += std::to_string(record.untraced) +
            " processes got no backtrace: the record's time was up.\n";
  }
  // The notice counts towards the limit: at 200 bytes it takes 20, so 180 of the text are kept.
  if (text.size() > most_bytes) {
    const std::string cut = "\n[cut at " + std::to_string(most_bytes) + " bytes]\n";
    text.resize(most_bytes > cut.size() ? most_bytes - cut.size() : 0);
    text += cut;
  }
  return text;
}

std::string hang_summary(const hang_record& record) {
  if (record.tree.processes.empty()) return "its process had gone when it was recorded\n";
  std::string text;
  for (std::size_t i = 0; i < record.tree.processes.size() && i < summary_processes; ++i) {
    text += summary_line(record, record.tree.processes[i]);
  }
  // Adds the processes recorded but not shown to those the snapshot left out: with 5 recorded and
  // `more` at 2, 5 - 3 + 2 gives 4. Subtracting the smaller count keeps the unsigned result from
  // wrapping when fewer than 3 were recorded.
  const std::size_t left = record.tree.processes.size() -
                           std::min(record.tree.processes.size(), summary_processes) +
                           record.tree.more;
  if (left != 0) text += "and " + std::to_string(left) + " more processes\n";
  return text;
}

}  // namespace intake
