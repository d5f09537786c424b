// A stand-in for the tool under test whose behaviour a test chooses through variables:
//   FAKE_TOOL_FLOOD=<n>       write n bytes to each output before touching standard input
//   FAKE_TOOL_SKIP_INPUT=1    never read standard input
//   FAKE_TOOL_RECORD=<path>   write down what arrived (see below)
//   FAKE_TOOL_STDOUT=<text>   write text to standard output; \n, \r, \\ and \xHH are decoded
//   FAKE_TOOL_STDERR=<text>   the same for standard error
//   FAKE_TOOL_EXIT=<n>        the exit status
//   FAKE_TOOL_PID_DIR=<path>  make an empty file there named after the tool's process id
//   FAKE_TOOL_HANG=1          then sleep for ten minutes, as a tool that hangs, unless an
//                             argument equals FAKE_TOOL_HANG_SKIP; such a run sleeps
//                             FAKE_TOOL_SLEEP_MS milliseconds instead
//   FAKE_TOOL_HANG_IN=<how>   with FAKE_TOOL_HANG=1, hang in `read` (of a pipe of its own),
//                             `pause` or `busy` (a loop that never sleeps) instead of sleeping
//   FAKE_TOOL_RAISE_SEGV=1    end by SIGSEGV (raised) before anything else
//   FAKE_TOOL_DEEP_TREE=<n>   leave a chain of n nested folders in the home (HOME)
//   FAKE_TOOL_LOCKED=1        leave a folder in the home with a file in it, then take every
//                             permission from the folder (make it read-only on Windows)
//   FAKE_TOOL_WIDE_TREE=<n>   leave a folder "wide" of n files in the home (HOME)
//   FAKE_TOOL_ENVIRONMENT=<path>  write every variable it got there, NAME=VALUE each ended by
//                             a NUL, its bytes as they are
//   FAKE_TOOL_CRASH=1         after its record, write to an address of the first page in
//                             crash_for_the_debugger, as a tool that segfaults
// The record is a list of entries "<key>\n<byte count>\n<bytes>\n": one "arg" per argument
// in order, "stdin", the variables HOME, USERPROFILE, TORV_HOME and FAKE_TOOL_INHERITED when
// set, and the home's "settings.json", "LIVE_AGENT_IDS.json", "msg.txt" and "torv" (the
// names inside it, one per line) when they exist.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/arguments.h"
#include "os/child_environment.h"
#include "os/children.h"
#include "os/environment.h"
#include "os/filesystem.h"
#include "os/standard_streams.h"
#include "os/testing/awkward_trees.h"
#include "os/testing/hangs.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'n') {
      out += '\n';
    } else if (kind == 'r') {
      out += '\r';
    } else if (kind == 'x' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += kind;
    }
  }
  return out;
}

void add_entry(std::string& record, std::string_view key, std::string_view bytes) {
  record +=
      std::string(key) + "\n" + std::to_string(bytes.size()) + "\n" + std::string(bytes) + "\n";
}

void add_file(std::string& record, std::string_view key, const std::string& path) {
  if (auto text = os::read_file(path)) add_entry(record, key, *text);
}

/// Where crash_for_the_debugger writes: in the first page, which no process maps, but not null,
/// so that a sanitized build's null check lets the write be made and the system stops it;
/// volatile, so that the compiler makes it too.
int* volatile nowhere = reinterpret_cast<int*>(std::uintptr_t{64});

/// Writes through `target`, which names no memory: the frame a debugger shows for the crash.
[[gnu::noinline]] void crash_for_the_debugger(int* target) { *target = 1; }
// Hangs as FAKE_TOOL_HANG_IN says; returns only when it names no way to hang.
void hang_as_asked() {
  const auto how = os::get_variable("FAKE_TOOL_HANG_IN");
  if (how == "read") intake_testing::hang_in_read();
  if (how == "pause") intake_testing::hang_in_pause();
  if (how == "busy") intake_testing::hang_in_busy_loop();
}

}  // namespace

int main(int argc, char** argv) {
  if (os::get_variable("FAKE_TOOL_RAISE_SEGV") == "1") {
    // At its default action: a sanitizer's runtime would otherwise catch it and exit instead.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  os::ignore_broken_pipe_signal();
  if (auto flood = os::get_variable("FAKE_TOOL_FLOOD")) {
    const std::string bytes(std::stoul(*flood), 'f');
    (void)os::write_standard_output(bytes);
    (void)os::write_standard_error(bytes);
  }
  std::string input;
  if (os::get_variable("FAKE_TOOL_SKIP_INPUT") != "1") {
    auto read = os::read_standard_input();
    if (read) input = std::move(*read);
  }
  if (auto path = os::get_path_variable("FAKE_TOOL_ENVIRONMENT"); path.is_set()) {
    std::string listing;
    for (const auto& variable : os::environment_of_child({})) {
      listing += variable.name + "=" + variable.value + '\0';
    }
    (void)os::write_file(path.path, listing);
  }
  if (auto record_path = os::get_variable("FAKE_TOOL_RECORD")) {
    auto read = os::process_arguments(argc, argv);
    const std::vector<std::string> arguments = read ? std::move(*read) : std::vector<std::string>{};
    std::string record;
    for (std::size_t i = 1; i < arguments.size(); ++i) add_entry(record, "arg", arguments[i]);
    add_entry(record, "stdin", input);
    for (const std::string_view name :
         {"HOME", "USERPROFILE", "TORV_HOME", "FAKE_TOOL_INHERITED"}) {
      if (auto value = os::get_variable(name)) add_entry(record, name, *value);
    }
    if (auto home = os::get_variable("HOME")) {
      const std::string settings_folder = os::join_path(*home, ".claude");
      add_file(record, "settings.json", os::join_path(settings_folder, "settings.json"));
      add_file(record, "LIVE_AGENT_IDS.json",
               os::join_path(settings_folder, "LIVE_AGENT_IDS.json"));
      add_file(record, "msg.txt", os::join_path(*home, "msg.txt"));
      if (auto names = os::list_directory(os::join_path(*home, "torv"))) {
        std::sort(names->begin(), names->end());
        std::string listing;
        for (const auto& name : *names) listing += name + "\n";
        add_entry(record, "torv", listing);
      }
    }
    (void)os::write_file(*record_path, record);
  }
  if (os::get_variable("FAKE_TOOL_CRASH") == "1") crash_for_the_debugger(nowhere);
  if (auto text = os::get_variable("FAKE_TOOL_STDOUT")) {
    (void)os::write_standard_output(unescape(*text));
  }
  if (auto text = os::get_variable("FAKE_TOOL_STDERR")) {
    (void)os::write_standard_error(unescape(*text));
  }
  if (auto home = os::get_variable("HOME")) {
    if (auto levels = os::get_variable("FAKE_TOOL_DEEP_TREE")) {
      (void)intake_testing::create_directory_chain(*home, "d", std::stoul(*levels));
    }
    if (auto count = os::get_variable("FAKE_TOOL_WIDE_TREE")) {
      const std::string wide = os::join_path(*home, "wide");
      (void)os::create_directory(wide);
      for (unsigned long i = 0; i < std::stoul(*count); ++i) {
        (void)os::write_file(os::join_path(wide, std::to_string(i)), "a file of many");
      }
    }
    if (os::get_variable("FAKE_TOOL_LOCKED") == "1") {
      const std::string locked = os::join_path(*home, "locked");
      (void)os::create_directories(os::join_path(locked, "inner"));
      (void)os::write_file(os::join_path(os::join_path(locked, "inner"), "file"), "kept");
      (void)intake_testing::lock_path(os::join_path(os::join_path(locked, "inner"), "file"));
      (void)intake_testing::lock_path(os::join_path(locked, "inner"));
      (void)intake_testing::lock_path(locked);
    }
  }
  if (auto folder = os::get_variable("FAKE_TOOL_PID_DIR")) {
    (void)os::write_file(os::join_path(*folder, std::to_string(os::current_process_id())), "");
  }
  if (os::get_variable("FAKE_TOOL_HANG") == "1") {
    const auto skip = os::get_variable("FAKE_TOOL_HANG_SKIP");
    bool hang = true;
    for (int i = 1; skip && i < argc; ++i) hang = hang && *skip != argv[i];
    if (hang) hang_as_asked();
    if (hang) std::this_thread::sleep_for(std::chrono::minutes(10));
    if (auto pause = os::get_variable("FAKE_TOOL_SLEEP_MS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(*pause)));
    }
  }
  if (auto code = os::get_variable("FAKE_TOOL_EXIT")) return std::stoi(*code);
  return 0;
}
