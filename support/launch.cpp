// Launch descriptions of the tool, locating it, and running it to completion.

#include "support/launch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "os/deadline_watch.h"
#include "os/debug_quote.h"
#include "os/filesystem.h"
#include "os/interrupt.h"
#include "os/target.h"
#include "runner/abort.h"
#include "runner/case_thread.h"
#include "support/hang_recorder.h"
#include "support/kept_core.h"
#include "support/kept_home.h"
#include "support/outcome_text.h"

namespace intake {

namespace {

constexpr std::string_view tool_variable_prefix = "INTAKE_TOOL_";

// The tool beside the suite's own executable, leaving out a trailing "deps" folder,
// when anything exists at that path.
std::optional<std::string> tool_beside_suite(std::string_view tool_name) {
  auto suite = os::executable_path();
  if (!suite) return std::nullopt;
  std::string folder = os::parent_path(*suite);
  if (os::last_component(folder) == "deps") folder = os::parent_path(folder);
  std::string candidate =
      os::join_path(folder, std::string(tool_name) + std::string(os::executable_suffix()));
  if (!os::path_exists(candidate)) return std::nullopt;
  return candidate;
}

// A bare tool name made a path in the working directory, so that exactly the file that was found
// is started: a bare name is never looked for on the search path. A path with a folder in it
// (on Windows either separator, "/x" being rooted on the current drive) is started as it is.
// On POSIX a backslash is a byte of a name, so "a\\b" is a bare name too.
std::string resolved_once(std::string tool_path) {
  const std::string_view separators = os::path_separator == '\\' ? "/\\" : "/";
  if (tool_path.find_first_of(separators) != std::string::npos) return tool_path;
  auto current = os::current_directory();
  return os::join_path(current ? *current : std::string("."), tool_path);
}

[[noreturn]] void abort_for_unset_tool_variable(const std::string& variable,
                                                const std::vector<std::string>& named_tools) {
  std::string message = "`" + variable + "` is unset\n";
  std::string names;
  for (const std::string& name : named_tools) {
    if (!names.empty()) names += ", ";
    names += "\"" + name + "\"";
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

/// How long an output may stay open with nothing to read once the tool and everything it
/// started have ended: only a process outside the launch can hold it then.
constexpr auto output_grace = std::chrono::seconds(2);
/// How often a reader that has nothing to read looks whether the tool has ended.
constexpr auto reader_patience = std::chrono::milliseconds(100);

/// When the tool of a launch was seen to end, for its readers; the epoch until then.
struct launch_end {
  std::atomic<std::chrono::steady_clock::rep> ended_at{0};

  void note_now() { ended_at = std::chrono::steady_clock::now().time_since_epoch().count(); }
  /// Whether the tool ended more than output_grace ago.
  bool grace_is_over() const {
    const auto at = ended_at.load();
    if (at == 0) return false;
    const std::chrono::steady_clock::time_point end{std::chrono::steady_clock::duration(at)};
    return std::chrono::steady_clock::now() - end > output_grace;
  }
};

// Reads a stream to its end into `kept`, then closes it. A read error keeps nothing and closes
// the stream too, so the child is never left writing into a pipe that nobody reads. Each read
// fills the room the buffer has left, which doubles as it fills, so a large output takes few
// reads and lands straight in the bytes that are kept. A stream still open with nothing to
// read past the grace after the tool's end is given up: `held` says so.
void drain(os::pipe_end& stream, os::byte_buffer& kept, const launch_end& end, bool& held) {
  for (;;) {
    const std::span<char> room = kept.room();
    auto count = stream.read_within(room.data(), room.size(), reader_patience);
    if (!count) {
      kept.clear();
      break;
    }
    if (!*count) {
      if (!end.grace_is_over()) continue;
      held = true;
      break;
    }
    if (**count == 0) break;
    kept.take_written(**count);
  }
  stream.close();
}

/// One stream of the child that a helper of its launch serves: an output it reads into `kept`,
/// or the input it writes `body` into. Each helper touches only its own stream and, when it
/// fails, the child.
struct stream_job {
  os::child_process& child;
  os::pipe_end& stream;
  std::string_view helper;  ///< what the helper is, for the message of its abort
  const launch_end& end;
  os::byte_buffer* kept = nullptr;
  const std::string* body = nullptr;
  bool held = false;  ///< an output still open past the grace after the tool's end
};

void serve_stream(void* context) {
  auto& job = *static_cast<stream_job*>(context);
  if (job.kept) return drain(job.stream, *job.kept, job.end, job.held);
  // A child that has stopped reading makes the write fail; that is no error.
  (void)job.stream.write_all(job.body->data(), job.body->size());
  job.stream.close();
}

// A helper that failed ends the child first, then gives up its stream: nothing is left blocked
// on a pipe, and the case fails once every helper has been joined.
void end_after_failed_helper(void* context) {
  auto& job = *static_cast<stream_job*>(context);
  job.child.terminate();
  job.stream.close();
  if (job.kept) job.kept->clear();
}

/// The time limit of one launch: when it comes, the words that say which limit it was, and how
/// long the record of the launch may take before it is ended.
struct launch_deadline {
  std::chrono::steady_clock::time_point when;
  std::string limit;  ///< "within 5 s", "by the run's deadline, ..."
  std::chrono::milliseconds record_bound{5000};
};

/// A duration in seconds with three decimals, "12.034 s", or (`shortest`) without the zeros at
/// its end: "2 s", "2.5 s".
std::string seconds_text(std::chrono::steady_clock::duration span, bool shortest = true) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  std::string text =
      std::to_string(millis / 1000) + "." + std::to_string(1000 + millis % 1000).substr(1);
  if (shortest) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " s";
}

/// The earlier of the launch's own limit, counted from now, and the run's deadline; nothing
/// when there is neither.
std::optional<launch_deadline> deadline_of(const launch_limits& limits) {
  std::optional<launch_deadline> deadline;
  if (limits.per_launch) {
    deadline = launch_deadline{std::chrono::steady_clock::now() + *limits.per_launch,
                               "within " + seconds_text(*limits.per_launch)};
  }
  if (limits.run_deadline && (!deadline || *limits.run_deadline < deadline->when)) {
    deadline = launch_deadline{
        *limits.run_deadline,
        "by the run's deadline (TEST_TIMEOUT " + seconds_text(limits.test_timeout) +
            " from the suite's start, less " + seconds_text(limits.deadline_margin) +
            " to write the reports and keep the homes)",
        // The record takes its time from the margin that the reports and the homes need.
        std::min<std::chrono::milliseconds>(std::chrono::seconds(5), limits.deadline_margin / 2)};
  }
  return deadline;
}

/// How a launch ended, in words: "exit code 1", "signal 6, SIGABRT".
std::string status_text(const os::exit_status& status) {
  if (status.signal == 0) return "exit code " + std::to_string(status.code);
  std::string text = "signal " + std::to_string(status.signal);
  if (const std::string name = os::signal_name(status.signal); !name.empty()) text += ", " + name;
  return text;
}

/// What a stopped case says a run can be given to show a hang: a limit on a launch, when there
/// was none, and keeping the homes, when they were not kept. Empty when both were set.
std::string stop_help(const launch_limits& limits, bool homes_kept) {
  std::string help;
  if (!limits.per_launch && !limits.run_deadline) {
    help +=
        "\nhelp: INTAKE_LAUNCH_TIMEOUT=SECONDS ends a launch that runs longer and fails its case "
        "as a hang, with vell's standard error";
  }
  if (!homes_kept) {
    help +=
        "\nhelp: INTAKE_KEEP_HOMES=failed keeps the home of each case that did not pass, with a "
        "replay.sh that runs its launch again";
  }
  return help;
}

/// The processes a tool left running, in words: "1 process running: pid 12 `sleep 7` (it held
/// an output)".
std::string leftovers_text(const std::vector<os::leftover_process>& leftovers) {
  std::string text = std::to_string(leftovers.size()) +
                     (leftovers.size() == 1 ? " process running: " : " processes running: ");
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    const os::leftover_process& left = leftovers[i];
    if (i != 0) text += ", ";
    text += "pid " + std::to_string(left.id) + " " + os::debug_quote(left.command);
    if (left.holds_output)
      text += *left.holds_output ? " (it held an output)" : " (it held no output)";
  }
  return text;
}

/// How the tool itself ended, as the leftover message says it: "exited with status 0", "was
/// ended by signal 6, SIGABRT".
std::string own_end_text(const os::exit_status& status) {
  if (status.signal == 0) return "exited with status " + std::to_string(status.code);
  return "was ended by " + status_text(status);
}

/// Aborts the calling case when a stop request has come, saying so: before vell started, or
/// while it ran for `ran_for`; the suite ended it, so its status says nothing of the tool. The
/// message carries the short form of what the tool was doing when the stop came
/// (`what_it_was_doing`, empty when nothing was recorded) and names the settings that would
/// have shown more (stop_help).
void abort_if_stopped(std::optional<std::chrono::steady_clock::duration> ran_for,
                      const launch_limits& limits, bool homes_kept,
                      std::string what_it_was_doing = {}) {
  if (!os::stop_was_requested()) return;
  const std::string request(os::stop_request_name());
  const std::string help = stop_help(limits, homes_kept);
  if (!ran_for) {
    docket::abort_case("the run was stopped by " + request + " before vell started" + help);
  }
  std::string record;
  if (!what_it_was_doing.empty()) {
    what_it_was_doing.pop_back();  // the short form's last line break
    record = "\nwhat vell was doing when the run was stopped:\n" + what_it_was_doing;
  }
  docket::abort_case("the run was stopped by " + request + " while vell was running (for " +
                     seconds_text(*ran_for, false) +
                     "); the suite ended vell, so the case is not judged on its status" + record +
                     help);
}

}  // namespace

void launch_description::set_environment(std::string name, std::string value) {
  for (auto& variable : environment_overrides) {
    if (os::same_variable_name(variable.name, name)) {
      variable.value = std::move(value);
      return;
    }
  }
  environment_overrides.push_back({std::move(name), std::move(value)});
}

std::string debug_form(const os::exit_status& status) {
  if (status.signal != 0)
    return "ExitStatus(ExitStatus(signal: " + std::to_string(status.signal) + "))";
  return "ExitStatus(ExitStatus(" + std::to_string(status.code) + "))";
}

std::string debug_form(const location_error& error) {
  std::string text = "tool_location_error { kind: ";
  text += error.kind == location_failure::not_found ? "not_found" : "not_a_file";
  text += ", path: " + os::debug_quote(error.path);
  if (!error.variable.empty()) text += ", variable: " + error.variable;
  return text + " }";
}

os::basic_result<launch_description, location_error> locate_tool(std::string_view tool_name,
                                                                 const tool_settings& settings) {
  const std::string variable = std::string(tool_variable_prefix) + std::string(tool_name);
  if (!settings.named) docket::abort_case(settings.named.failure().message);
  std::string tool_path;
  std::string named_by;
  if (*settings.named) {
    tool_path = **settings.named;
    named_by = variable;
  } else if (auto beside = tool_beside_suite(tool_name)) {
    tool_path = std::move(*beside);
  } else {
    abort_for_unset_tool_variable(variable, settings.named_tools);
  }
  if (!os::is_regular_file(tool_path)) {
    const location_failure kind =
        os::path_exists(tool_path) ? location_failure::not_a_file : location_failure::not_found;
    return location_error{tool_path, kind, named_by};
  }
  tool_path = resolved_once(std::move(tool_path));

  launch_description launch;
  launch.tool_name = std::string(tool_name);
  launch.named_by = std::move(named_by);
  launch.search_path = settings.search_path;
  if (settings.launcher.empty()) {
    launch.program = std::move(tool_path);
    return launch;
  }
  launch.program = settings.launcher.front();
  launch.arguments.assign(settings.launcher.begin() + 1, settings.launcher.end());
  launch.arguments.push_back(std::move(tool_path));
  launch.launcher_word_count = settings.launcher.size();
  return launch;
}

os::result<tool_outcome> run_to_completion(const launch_description& launch,
                                           docket::source_location where) {
  return run_to_completion(launch, os::system_pages, launch.limits, where);
}

os::result<tool_outcome> run_to_completion(const launch_description& launch,
                                           const os::page_source& pages,
                                           const launch_limits& limits,
                                           docket::source_location where) {
  const std::optional<launch_deadline> deadline = deadline_of(limits);
  if (launch.recorded_in) launch.recorded_in->note_launch(launch);
  const auto start_time = std::chrono::steady_clock::now();
  const auto started_at = std::chrono::system_clock::now();
  auto started = os::child_process::start(launch);
  if (!started) {
    if (launch.recorded_in)
      launch.recorded_in->ending = "not started: " + os::error_text(started.failure());
    abort_if_stopped(std::nullopt, limits, launch.recorded_in != nullptr);
    return started.failure();
  }
  os::child_process& child = *started;
  // With no body there is nothing to serve: the child reads the end of its input at once.
  if (!launch.standard_input) child.standard_input().close();

  tool_outcome outcome{{}, os::byte_buffer(pages), os::byte_buffer(pages)};
  launch_end end;
  // In the order their aborts are reported: the writer, then the readers.
  stream_job jobs[] = {
      {child, child.standard_input(), "the standard input writer", end, nullptr,
       launch.standard_input ? &*launch.standard_input : nullptr},
      {child, child.standard_output(), "the standard output reader", end, &outcome.stdout_bytes},
      {child, child.standard_error(), "the standard error reader", end, &outcome.stderr_bytes}};
  docket::case_helper helpers[] = {{serve_stream, &jobs[0], end_after_failed_helper},
                                   {serve_stream, &jobs[1], end_after_failed_helper},
                                   {serve_stream, &jobs[2], end_after_failed_helper}};
  // What the tool was doing when its deadline came, recorded before it is ended; nothing is
  // recorded for a launch started at or after its deadline, which was never given the time to
  // hang. The watch's thread writes it, and finish() joins that thread before it is read.
  std::string what_it_was_doing;
  os::deadline_watch::before_ending_call record_what_it_was_doing;
  if (deadline && deadline->when > start_time) {
    record_what_it_was_doing =
        [&what_it_was_doing,
         recording = hang_recording{
             launch.tool_name, "did not end " + deadline->limit, limits.debugger,
             launch.recorded_in ? std::optional(launch.recorded_in->folder) : std::nullopt,
             deadline->record_bound}](std::uint64_t process_id) {
          what_it_was_doing = record_hang(process_id, recording);
        };
  }
  // A stop records the tool's tree alone, with no gdb, so that it stays quick, before it ends
  // every child. The stop's thread writes the record, and finish() waits for that call.
  std::string what_the_stop_saw;
  hang_recording stop_recording;
  stop_recording.tool_name = launch.tool_name;
  stop_recording.untraced_because = "a stop records the tree alone";
  if (launch.recorded_in) stop_recording.folder = launch.recorded_in->folder;
  os::deadline_watch::before_stop_call record_the_tree_before_the_stop =
      [&what_the_stop_saw, recording = std::move(stop_recording)](
          std::uint64_t process_id, std::chrono::steady_clock::duration within) mutable {
        recording.why =
            "was still running when the run was stopped by " + std::string(os::stop_request_name());
        // record_hang gives up half its bound past it: the whole stays within what is left.
        recording.bound = within * 2 / 3;
        what_the_stop_saw = record_hang(process_id, recording);
      };
  // The launch's deadline: the tool and everything it started end when it comes.
  os::deadline_watch watch(
      child, deadline ? deadline->when : std::chrono::steady_clock::time_point{},
      std::move(record_what_it_was_doing), std::move(record_the_tree_before_the_stop));

  // A helper that cannot start ends the child; those already started see their streams end
  // and are joined before the case aborts.
  auto abort_for_failed_start = [&](const os::error& failure) {
    child.terminate();
    const std::string reason = "failed to spawn thread: " + failure.message;
    (void)child.wait();
    end.note_now();
    for (docket::case_helper& other : helpers) (void)other.join();
    docket::abort_case(reason);
  };
  auto start_or_abort = [&](docket::case_helper& helper) {
    if (auto begun = helper.start(); !begun) abort_for_failed_start(begun.failure());
  };
  start_or_abort(helpers[1]);
  start_or_abort(helpers[2]);
  if (launch.standard_input) start_or_abort(helpers[0]);
  if (deadline) {
    if (auto watching = watch.start(); !watching) abort_for_failed_start(watching.failure());
  }

  // The tool is waited for on its own: an output that something else holds does not keep it
  // running. Its wait ends what it left running, which lets go of the outputs; the readers
  // then end, or give up once the grace has passed.
  auto ended = child.wait();
  end.note_now();
  const bool ended_by_suite = watch.finish();
  bool aborted[std::size(helpers)];
  for (std::size_t i = 0; i < std::size(helpers); ++i) aborted[i] = helpers[i].join();
  // A stop ended the tool: its status is the suite's doing, not the tool's.
  abort_if_stopped(std::chrono::steady_clock::now() - start_time, limits,
                   launch.recorded_in != nullptr, std::move(what_the_stop_saw));
  if (ended_by_suite) {
    if (launch.recorded_in) {
      launch.recorded_in->ending =
          ended ? "ended by the suite: it did not end " + deadline->limit : "ended by the suite";
    }
    std::string message = quoting(launch.tool_name + " did not end " + deadline->limit +
                                      "; the suite ended it, with everything it started; stderr=",
                                  outcome.take_error_text());
    if (!what_it_was_doing.empty()) {
      message +=
          "\nwhat " + launch.tool_name + " was doing when it was ended:\n" + what_it_was_doing;
      message.pop_back();  // the short form's last line break
    }
    docket::abort_case(std::move(message), where);
  }
  if (ended && launch.recorded_in) launch.recorded_in->ending = status_text(*ended);
  // A core the tool left in the working folder goes with its kept home; one that cannot be
  // moved stays where the system wrote it.
  if (ended && ended->signal != 0 && launch.recorded_in) {
    (void)keep_core_file({child.id(), launch.program, ".", started_at}, launch.recorded_in->folder);
  }
  for (std::size_t i = 0; i < std::size(helpers); ++i) {
    if (aborted[i])
      docket::abort_case(std::string(jobs[i].helper) + " of the child ended by an abort");
  }
  if (!ended) return ended.failure();
  if (!child.leftovers().empty()) {
    if (launch.recorded_in) {
      launch.recorded_in->ending =
          status_text(*ended) + ", and it left " + leftovers_text(child.leftovers());
    }
    docket::abort_case(
        quoting(launch.tool_name + " " + own_end_text(*ended) + " but left " +
                    leftovers_text(child.leftovers()) + "; the suite ended them; stderr=",
                outcome.take_error_text()),
        where);
  }
  for (const stream_job& job : jobs) {
    if (!job.held) continue;
    docket::abort_case(quoting(launch.tool_name + " " + own_end_text(*ended) + " but its " +
                                   (&job == &jobs[1] ? "standard output" : "standard error") +
                                   " was still open " + seconds_text(output_grace) +
                                   " after it ended, held by a process outside its launch; stderr=",
                               outcome.take_error_text()),
                       where);
  }
  outcome.status = *ended;
  return outcome;
}

}  // namespace intake
