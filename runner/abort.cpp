#include "runner/abort.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "os/backtrace.h"
#include "os/filesystem.h"
#include "os/standard_streams.h"
#include "os/thread.h"
#include "os/thread_exit.h"
#include "runner/capture.h"
#include "runner/run_end.h"
#include "runner/settings/settings_variables.h"

namespace docket {

namespace {

constexpr std::string_view backtrace_variable = variables::backtrace.name;

// Thread-local objects here have no destructor: with the Windows toolchain's emulated
// thread-local storage, a thread's storage is released before the destructors of its
// thread-local objects run, so such a destructor would read freed memory (and crash now and
// then when many threads end at once). The name lives on the heap instead, and is freed at
// the thread's end by a function that is handed its address rather than reading it from
// thread-local storage.
thread_local std::string* thread_name = nullptr;

void free_thread_name(void* name) { delete static_cast<std::string*>(name); }

/// Serialises abort reports; held for good by an abort that ends the process.
std::mutex& report_lock() {
  static std::mutex lock;
  return lock;
}

/// Set until the first abort report of the process has been written.
std::atomic<bool> note_pending{true};

/// What reports show after the message, as the backtrace setting asks; only touched under
/// report_lock().
backtrace_style chosen_style = backtrace_style::note_only;

bool is_separator(char c) { return c == '/' || c == '\\'; }

/// Frames of the abort machinery itself, left out of every backtrace:
/// the report composer, write_abort_report (or write_report_keeping_message, or
/// abort_without_unwinding), abort_case.
constexpr std::size_t machinery_frames = 3;

/// Makes the whole report around the message in `text`, in the message's own buffer, so that a
/// long message is not copied; returns the length of what was put before it. Call with
/// report_lock() held.
[[gnu::noinline]] std::size_t compose_report(std::string& text, const source_location& where) {
  const backtrace_style style = chosen_style;
  std::vector<std::string> frames;
  if (style != backtrace_style::note_only) frames = os::stack_frames(machinery_frames);
  bool first = note_pending.exchange(false);

  const std::string head =
      "\nthread '" + current_thread_name() + "' (" + std::to_string(os::current_thread_id()) +
      ") panicked at " + path_below_root(where.file_name(), INTAKE_SOURCE_ROOT) + ':' +
      std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
  text.insert(0, head);
  text += '\n';
  text += abort_report_ending(style, first, frames);
  return head.size();
}

/// Writes the report for `message` as write_abort_report does and hands the message back,
/// cut out of the report again: the report is made in the message's own buffer, so the only
/// copy of a long message is the one the capture buffer keeps.
[[gnu::noinline]] std::string write_report_keeping_message(std::string message,
                                                           const source_location& where) {
  std::lock_guard report_guard(report_lock());
  const std::size_t message_size = message.size();
  const std::size_t head_size = compose_report(message, where);
  print_err(message);
  message.resize(head_size + message_size);
  message.erase(0, head_size);
  return message;
}

/// Ends the process after an abort raised while the thread was already unwinding.
[[noreturn]] void abort_without_unwinding(std::string_view message, const source_location& where) {
  // Both locks are kept until the process ends: no other thread reports or prints after this.
  report_lock().lock();
  standard_streams_lock().lock();
  if (auto buffer = current_capture()) {
    (void)os::write_standard_output(buffer->copy());
    stop_capturing_on_this_thread();
  }
  std::string report(message);
  compose_report(report, where);
  (void)os::write_standard_error(report);
  (void)os::write_standard_error("thread caused non-unwinding panic. aborting.\n");
  end_run(run_ending::crashed);
}

/// True for frames where the system starts a process or a thread; a short backtrace ends there.
bool is_start_frame(std::string_view frame) {
  std::string lower(frame);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view marker :
       {"__libc_start", "start_thread", "clone3", "libc.so", "basethreadinitthunk",
        "rtluserthreadstart", "ntdll.dll", "kernel32.dll"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string path_below_root(std::string_view file, std::string_view root) {
  bool below = !root.empty() && file.size() > root.size();
  for (std::size_t i = 0; below && i < root.size(); ++i) {
    below = file[i] == root[i] || (is_separator(file[i]) && is_separator(root[i]));
  }
  if (below && !is_separator(root.back())) {
    below = is_separator(file[root.size()]);
    if (below) root = file.substr(0, root.size() + 1);
  }
  std::string path(below ? file.substr(root.size()) : file);
  for (char& c : path) {
    if (is_separator(c)) c = os::path_separator;
  }
  return path;
}

void use_backtrace_style(backtrace_style style) {
  std::lock_guard report_guard(report_lock());
  chosen_style = style;
}

backtrace_style backtrace_style_for(const std::optional<std::string>& value) {
  if (!value || *value == "0") return backtrace_style::note_only;
  if (*value == "full") return backtrace_style::full_list;
  return backtrace_style::short_list;
}

std::string abort_report_ending(backtrace_style style, bool first_report,
                                const std::vector<std::string>& frames) {
  const std::string variable(backtrace_variable);
  if (style == backtrace_style::note_only) {
    if (!first_report) return "";
    return "note: run with `" + variable + "=1` environment variable to display a backtrace\n";
  }
  std::string ending = "stack backtrace:\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (style == backtrace_style::short_list && is_start_frame(frames[i])) break;
    const std::string number = std::to_string(i);
    ending += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": " +
              frames[i] + '\n';
  }
  if (style == backtrace_style::short_list) {
    ending += "note: Some details are omitted, run with `" + variable +
              "=full` for a verbose backtrace.\n";
  }
  return ending;
}

void write_abort_report(std::string_view message, source_location where) {
  std::lock_guard report_guard(report_lock());
  std::string report(message);
  compose_report(report, where);
  print_err(report);
}

void abort_case(std::string message, source_location where) {
  if (std::uncaught_exceptions() > 0) abort_without_unwinding(message, where);
  throw abort_signal::with_text(write_report_keeping_message(std::move(message), where));
}

void abort_with_payload(std::string type_description, source_location where) {
  if (std::uncaught_exceptions() > 0) abort_without_unwinding(type_description, where);
  write_abort_report(type_description, where);
  throw abort_signal::with_other_payload(std::move(type_description));
}

abort_signal abort_from_current_exception(std::string_view unknown_description,
                                          source_location where) {
  try {
    throw;
  } catch (abort_signal& signal) {
    return std::move(signal);
  } catch (const std::exception& failure) {
    write_abort_report(failure.what(), where);
    return abort_signal::with_text(failure.what());
  } catch (...) {
    write_abort_report(unknown_description, where);
    return abort_signal::with_other_payload(std::string(unknown_description));
  }
}

void set_current_thread_name(std::string name) {
  if (thread_name == nullptr) {
    auto slot = std::make_unique<std::string>();
    // Only an allocation failure stops the registration; the thread then stays unnamed.
    if (!os::run_at_thread_exit(free_thread_name, slot.get())) return;
    thread_name = slot.release();
  }
  *thread_name = std::move(name);
}

const std::string& current_thread_name() {
  static const std::string unnamed = "<unnamed>";
  return thread_name != nullptr ? *thread_name : unnamed;
}

}  // namespace docket
