#pragma once
// Child processes with their three standard streams on pipes, and everything they start.
// POSIX half: close-on-exec pipes, posix_spawn or (Linux) a start under a keeper of the
// child's own, the subreaper of all it starts; Windows half: CreateProcessW with exactly the
// child's three handles inherited, in a job of the child's own.
//
// Every start is made from the calling thread. What a child leaves running when it ends is
// its leftovers: where the system tells them (Linux, and Windows where jobs nest), they are
// listed and ended as the child is waited for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"
#include "os/error.h"

namespace os {

/// How a child ended: its exit code, or on POSIX the signal that ended it.
struct exit_status {
  std::uint32_t code = 0;
  int signal = 0;  ///< POSIX only: non-zero when a signal ended the child
  bool success() const { return signal == 0 && code == 0; }
};

/// A process a child started that was still running when the child ended. The wait that saw
/// it has ended it.
struct leftover_process {
  std::uint64_t id = 0;
  /// Its command line: its words joined by spaces (Windows: the line as the system keeps it,
  /// or its program's path where that cannot be read).
  std::string command;
  /// Whether it held the child's standard output or error; nothing where the system does not
  /// tell.
  std::optional<bool> holds_output;
};

/// One end of a pipe, owned; closed when destroyed.
class pipe_end {
 public:
  pipe_end() = default;
  explicit pipe_end(std::intptr_t native) : native_(native) {}
  pipe_end(pipe_end&& other) noexcept;
  pipe_end& operator=(pipe_end&& other) noexcept;
  pipe_end(const pipe_end&) = delete;
  pipe_end& operator=(const pipe_end&) = delete;
  ~pipe_end();

  bool is_open() const { return native_ != invalid; }
  /// The descriptor (POSIX) or handle (Windows), for the os layer's own loops.
  std::intptr_t native_handle() const { return native_; }
  /// Reads up to `size` bytes; 0 means end of stream.
  result<std::size_t> read(void* out, std::size_t size);
  /// As read(), but nothing when `patience` passes with nothing to read (on POSIX; Windows
  /// reads as read() does).
  result<std::optional<std::size_t>> read_within(void* out, std::size_t size,
                                                 std::chrono::milliseconds patience);
  /// Writes all `size` bytes, or fails (broken_pipe when the reader has gone).
  status write_all(const void* data, std::size_t size);
  void close();

 private:
  friend class child_process;
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t native_ = invalid;
};

/// What to start: the program, its arguments (each arrives whole), the environment overrides
/// applied on top of the inherited environment and, on POSIX, where a bare program name is
/// looked for: the folders of `search_path` in the form of PATH (which the settings read), or
/// when it is absent /bin and /usr/bin, as an exec does without PATH. Windows searches its own
/// way.
struct child_spec {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<environment_variable> environment_overrides;
  std::optional<std::string> search_path{};
};

/// For the platform halves: whether one of the overrides names the inherited variable `name`
/// (names compare as os::same_variable_name compares them).
bool is_overridden(std::string_view name, const std::vector<environment_variable>& overrides);

/// For the platform halves: the overrides a child receives, in order; of a name set more than
/// once, only its last value.
std::vector<environment_variable> overrides_in_effect(
    const std::vector<environment_variable>& overrides);

/// The name of a POSIX signal ("SIGABRT"); empty for a number it does not know, and always on
/// Windows, where no signal ends a child.
std::string signal_name(int signal);

/// A started child process. The destructor waits for a child that was not waited for,
/// so no child is ever left unreaped.
class child_process {
 public:
  /// Starts the child with all three standard streams on fresh pipes.
  static result<child_process> start(const child_spec& spec);

  child_process(child_process&& other) noexcept;
  child_process& operator=(child_process&& other) noexcept;
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process();

  pipe_end& standard_input() { return stdin_; }
  pipe_end& standard_output() { return stdout_; }
  pipe_end& standard_error() { return stderr_; }

  /// Ends the child at once, as a kill does (on Linux with everything it started). Only for a
  /// child not yet waited for; a helper thread may call it while the owner is not inside wait().
  void terminate();
  /// Ends the child at once with what the system keeps together with it, so that what it
  /// started goes too: everything it started on Linux, its process group on other POSIX
  /// systems, the launch's own job on Windows (the child alone where jobs do not nest). Any
  /// thread may call it at any time, while the owner waits included: a child already reaped is
  /// left alone.
  void end_with_what_it_started();

  /// Waits without a time limit and returns how the child ended. What the child left running
  /// is then in leftovers(), and has been ended.
  result<exit_status> wait();
  /// The processes the child left running, once wait() (or try_wait()) has seen it end.
  const std::vector<leftover_process>& leftovers() const { return leftovers_; }
  /// How the child ended, without waiting: nothing while it still runs. Once it has ended it
  /// is reaped, as wait() reaps it.
  result<std::optional<exit_status>> try_wait();
  /// The child's process identifier.
  std::uint64_t id() const;

 private:
  child_process() = default;
  /// Closes the pipes, waits for a child not yet waited for and lets go of it; the platform's
  /// half.
  void release() noexcept;
  std::intptr_t native_ = -1;  // pid on POSIX, process HANDLE on Windows
  std::intptr_t group_ = -1;   // Windows: the launch's own job HANDLE, when jobs nest
  std::intptr_t keeper_ = -1;  // Linux: the keeper's pid
  std::intptr_t control_ = -1, report_ = -1;  // Linux: the keeper's control socket and report
  void* keeper_memory_ = nullptr;             // Linux: the keeper's stack, once it is reaped
  bool waited_ = false;
  pipe_end stdin_, stdout_, stderr_;
  /// Windows: the names of the output pipes, by which a leftover is seen to hold one.
  std::vector<std::string> output_pipe_names_;
  std::vector<leftover_process> leftovers_;
};

}  // namespace os
