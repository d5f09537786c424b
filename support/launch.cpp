// Launch descriptions of the tool, locating it, and running it to completion.

#include "support/launch.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "os/filesystem.h"
#include "os/memory.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/report/utf8.h"

namespace intake {

namespace {

constexpr std::string_view tool_variable_prefix = "INTAKE_TOOL_";
constexpr std::string_view launcher_variable_prefix = "INTAKE_TARGET_";
constexpr std::string_view launcher_variable_suffix = "_RUNNER";

#ifdef _WIN32
constexpr std::string_view target_name = "x86_64-pc-windows-msvc";
constexpr std::string_view executable_suffix = ".exe";
#else
constexpr std::string_view target_name = "x86_64-unknown-linux-gnu";
constexpr std::string_view executable_suffix = "";
#endif

// A reader keeps its bytes in page blocks that grow from the first size to the largest, then
// joins them once at the end. Nothing is copied while the stream runs, and the join hands each
// block back to the system as soon as it is copied, so a stream costs little more than its own
// size at any time.
constexpr std::size_t first_block = 64 * 1024;
constexpr std::size_t largest_block = 4 * 1024 * 1024;

std::string launcher_variable_name() {
  std::string name(launcher_variable_prefix);
  for (char c : target_name) {
    if (c == '-') {
      name += '_';
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  name += launcher_variable_suffix;
  return name;
}

std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> words;
  for (;;) {
    const auto space = text.find(' ');
    words.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) return words;
    text.remove_prefix(space + 1);
  }
}

// The tool beside the suite's own executable, leaving out a trailing "deps" folder,
// when anything exists at that path.
std::optional<std::string> tool_beside_suite(std::string_view tool_name) {
  auto suite = os::executable_path();
  if (!suite) return std::nullopt;
  std::string folder = os::parent_path(*suite);
  if (os::last_component(folder) == "deps") folder = os::parent_path(folder);
  std::string candidate =
      os::join_path(folder, std::string(tool_name) + std::string(executable_suffix));
  if (!os::path_exists(candidate)) return std::nullopt;
  return candidate;
}

// A relative tool path made absolute against the working directory, so that exactly the file
// that was found is started: a bare name is never looked for on the search path.
std::string resolved_once(std::string tool_path) {
  if (os::is_absolute_path(tool_path)) return tool_path;
  auto current = os::current_directory();
  return os::join_path(current ? *current : std::string("."), tool_path);
}

[[noreturn]] void abort_for_unset_tool_variable(const std::string& variable) {
  std::string message = "`" + variable + "` is unset\n";
  std::string names;
  for (const auto& candidate : os::variables()) {
    if (candidate.name.size() > tool_variable_prefix.size() &&
        candidate.name.starts_with(tool_variable_prefix)) {
      if (!names.empty()) names += ", ";
      names += "\"" + candidate.name.substr(tool_variable_prefix.size()) + "\"";
    }
  }
  if (!names.empty()) {
    message += "help: available binary names are " + names;
  } else {
    message +=
        "help: if this is running within a unit test, move it to an integration test to "
        "gain access to `" +
        variable + "`";
  }
  docket::abort_case(std::move(message));
}

// Reads a stream to its end. A read error leaves nothing behind.
void drain(os::pipe_end& stream, std::string& kept) {
  std::vector<os::page_block> blocks;
  std::size_t total = 0, used = 0;  // `used`: bytes in the last block
  for (;;) {
    if (blocks.empty() || used == blocks.back().size()) {
      const std::size_t size =
          blocks.empty() ? first_block : std::min(blocks.back().size() * 2, largest_block);
      blocks.emplace_back(size);
      used = 0;
    }
    os::page_block& block = blocks.back();
    auto count = stream.read(block.data() + used, block.size() - used);
    if (!count) return;
    if (*count == 0) break;
    used += *count;
    total += *count;
  }
  kept.reserve(total);
  for (auto& block : blocks) {
    kept.append(block.data(), std::min(block.size(), total - kept.size()));
    block.release();
  }
}

}  // namespace

void launch_description::add_argument(std::string argument) {
  arguments.push_back(std::move(argument));
}

void launch_description::add_arguments(const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
}

void launch_description::set_environment(std::string name, std::string value) {
  for (auto& variable : environment_overrides) {
    if (os::same_variable_name(variable.name, name)) {
      variable.value = std::move(value);
      return;
    }
  }
  environment_overrides.push_back({std::move(name), std::move(value)});
}

void launch_description::set_standard_input(std::string_view bytes) {
  standard_input = std::string(bytes);
}

std::string debug_form(const os::exit_status& status) {
  if (status.signal != 0)
    return "ExitStatus(ExitStatus(signal: " + std::to_string(status.signal) + "))";
  return "ExitStatus(ExitStatus(" + std::to_string(status.code) + "))";
}

std::string debug_form(const location_error& error) {
  return "tool_location_error { kind: not_found, path: " + os::debug_quote(error.path) + " }";
}

std::variant<launch_description, location_error> locate_tool(std::string_view tool_name) {
  const std::string variable = std::string(tool_variable_prefix) + std::string(tool_name);
  std::string tool_path;
  if (auto named = os::get_variable(variable)) {
    tool_path = std::move(*named);
  } else if (auto beside = tool_beside_suite(tool_name)) {
    tool_path = std::move(*beside);
  } else {
    abort_for_unset_tool_variable(variable);
  }
  if (!os::is_regular_file(tool_path)) return location_error{tool_path};
  tool_path = resolved_once(std::move(tool_path));

  launch_description launch;
  if (auto launcher = os::get_variable(launcher_variable_name())) {
    auto words = split_at_spaces(*launcher);
    launch.program = std::move(words.front());
    launch.arguments.assign(std::make_move_iterator(words.begin() + 1),
                            std::make_move_iterator(words.end()));
    launch.arguments.push_back(std::move(tool_path));
  } else {
    launch.program = std::move(tool_path);
  }
  return launch;
}

os::result<tool_outcome> run_to_completion(const launch_description& launch) {
  os::child_spec spec{launch.program, launch.arguments, launch.environment_overrides};
  auto started = os::child_process::start(spec);
  if (!started) return started.failure();
  os::child_process& child = *started;

  // The readers start first: should any helper fail to start, the child can still be ended
  // by closing its input and the unread streams, and the started readers joined.
  tool_outcome outcome;
  std::string failure;
  auto output_reader = docket::case_thread::start(
      [&] { drain(child.standard_output(), outcome.stdout_bytes); }, failure);
  if (!output_reader) {
    child.standard_input().close();
    child.standard_output().close();
    child.standard_error().close();
    (void)child.wait();
    docket::abort_case("failed to spawn thread: " + failure);
  }
  auto error_reader = docket::case_thread::start(
      [&] { drain(child.standard_error(), outcome.stderr_bytes); }, failure);
  if (!error_reader) {
    child.standard_input().close();
    child.standard_error().close();
    (void)child.wait();
    output_reader->join();
    docket::abort_case("failed to spawn thread: " + failure);
  }

  bool writer_aborted = false;
  if (launch.standard_input) {
    const std::string& body = *launch.standard_input;
    auto writer = docket::case_thread::start(
        [&] {
          // A child that has stopped reading makes the write fail; that is no error.
          (void)child.standard_input().write_all(body.data(), body.size());
          child.standard_input().close();
        },
        failure);
    if (!writer) {
      child.standard_input().close();
      (void)child.wait();
      output_reader->join();
      error_reader->join();
      docket::abort_case("failed to spawn thread: " + failure);
    }
    writer_aborted = writer->join();
  }
  child.standard_input().close();

  auto ended = child.wait();
  output_reader->join();
  error_reader->join();
  if (writer_aborted)
    docket::abort_case("the standard input writer of the child ended by an abort");
  if (!ended) return ended.failure();
  outcome.status = *ended;
  return outcome;
}

std::string decode_text(std::string_view bytes) { return docket::decode_utf8_lossy(bytes); }

}  // namespace intake
