#pragma once
// What a running process and everything below it are doing, as the system shows it, and a
// debugger's backtrace of one of them within a time bound.
// Linux half: /proc (stat, wchan, syscall and the kernel stack where readable); Windows half:
// a Toolhelp snapshot of the processes and their threads, with each thread's times.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/process.h"

namespace os {

/// One thread of a process: its identifier, its state and where it waits, as far as the
/// system tells.
struct thread_state {
  std::uint64_t id = 0;
  std::string state;         ///< Linux: "S (sleeping)"; Windows: its processor times
  std::string wait_channel;  ///< Linux: the kernel function it sleeps in; empty when none is shown
};

/// One process of a tree as the system showed it when the tree was taken.
struct process_state {
  std::uint64_t id = 0;
  std::uint64_t parent_id = 0;
  std::vector<std::string> command;  ///< its arguments (Linux) or its image's path (Windows)
  std::string state;                 ///< Linux: "R (running)", "D (disk sleep)", ...
  std::string wait_channel;          ///< Linux: the kernel function it sleeps in, if any
  std::string system_call;           ///< Linux: /proc/PID/syscall, where readable
  std::string kernel_stack;          ///< Linux: /proc/PID/stack, where readable
  std::vector<thread_state> threads;
};

/// A process and every process below it, the root first and each process before its children.
/// On Linux "below" is by parent and, when the root leads a process group, by membership of
/// that group, so that what a double fork left in the group is there too. At most
/// `most_processes` are listed; `more` counts those left out. Empty when the root has gone.
struct process_tree {
  std::vector<process_state> processes;
  std::size_t more = 0;
};

/// Takes the tree of `root`. Reads only: nothing in the tree is stopped or changed.
process_tree snapshot_process_tree(std::uint64_t root, std::size_t most_processes = 32);

/// One process of the system as a tree's walk sees it: its identifier, its parent's, and the
/// process group it belongs to (0 where the system has no groups).
struct walked_process {
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t group = 0;
};

/// The tree of `all[root]` in the order process_tree lists it, as indexes into `all`: breadth
/// first by parent from the root, each process once (an identifier the system has reused, or a
/// parent's identifier kept after the parent has gone, leads nowhere twice); then, when the
/// root leads a process group, the members of that group that no parent led to.
std::vector<std::size_t> tree_walk_order(const std::vector<walked_process>& all, std::size_t root);

/// What a debugger said of one process.
struct debugger_output {
  std::string text;                   ///< its standard output, then its standard error
  bool cut_short = false;             ///< it said more than was kept
  bool ended_by_bound = false;        ///< still running at the bound: ended with a kill
  std::optional<exit_status> status;  ///< how it ended, once reaped
  std::string start_failure;          ///< why it could not be started; empty when it started
};

/// Runs `debugger` (a gdb) in batch mode, attached to `process_id`, to print a backtrace of
/// every thread, and detaches. Still running at `bound`, it is ended with what it started by a
/// kill that no wait of its own can ignore (a gdb attached to a process in an uninterruptible
/// sleep ignores SIGTERM). Keeps at most `most_bytes` of what it says.
debugger_output backtrace_with_debugger(const std::string& debugger, std::uint64_t process_id,
                                        std::chrono::steady_clock::time_point bound,
                                        std::size_t most_bytes);

}  // namespace os
