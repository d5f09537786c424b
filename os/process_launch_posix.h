#pragma once
// How the POSIX half of child_process starts a program: posix_spawn where nothing more is
// needed, a start under a keeper of its own on Linux, which owns everything the child starts.
// The posix_spawn start is built on Linux as well, where its tests and the benchmarks' floors
// use it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "os/error.h"
#include "os/process.h"

namespace os {

/// The argument vector and environment of one start, with the storage they point into.
struct launch_vectors {
  std::vector<std::string> argument_text;
  std::vector<std::string> override_text;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit launch_vectors(const child_spec& spec);
};

/// The descriptors a child receives as its standard input, output and error. They may be
/// close-on-exec and may be the same descriptor; they are the child's from 0, 1 and 2 on.
struct child_streams {
  int input = -1;
  int output = -1;
  int error = -1;
};

/// Starts `spec.program` (searched for on PATH when it names no folder) on `streams`, in a
/// process group of its own, with every signal at its default action and none blocked,
/// through posix_spawnp from the calling thread. Returns the child's pid; a program that
/// cannot be started at all fails here, with the error number of the failing step, and leaves
/// no child behind (process_launch_posix.cpp).
result<pid_t> spawn_child(const child_spec& spec, child_streams streams);

#if defined(__linux__)
/// A child started under a keeper of its own (process_launch_linux.cpp): the keeper is this
/// process's child, the tool the keeper's.
struct kept_child {
  pid_t keeper = -1;
  pid_t tool = -1;
  int control = -1;        ///< this process's end of the keeper's control socket, close-on-exec
  int report = -1;         ///< the reading end of the keeper's report pipe, close-on-exec
  void* memory = nullptr;  ///< the keeper's stack and thread area, when it shares this memory
};

/// The start of spawn_child, made by a keeper that is the child subreaper of everything the
/// tool starts. Besides the three streams the tool inherits no descriptor at all. The keeper
/// and the tool end when this process does, however it ends. A program that cannot be started
/// fails here with the error number of the failing step, and the keeper is reaped.
result<kept_child> launch_kept_child(const child_spec& spec, child_streams streams);

/// How a kept child ended: its wait status, and the processes it left running, which the
/// keeper ends and reaps before it ends itself.
struct kept_ending {
  int wait_status = 0;
  std::vector<leftover_process> leftovers;
};

/// Lets go of a keeper's memory once the keeper is reaped.
void release_keeper_memory(void* memory);

/// Waits for the keeper's report of the tool's end.
result<kept_ending> read_kept_ending(int report);
/// Whether the keeper's report of the tool's end is there to be read.
bool kept_child_has_ended(int report);
/// Asks the keeper to end the tool and everything it started; harmless once the keeper is gone.
/// Safe from any thread while `control` is open.
void ask_keeper_to_end(int control);
#else
/// spawn_child, on the systems without a keeper.
result<pid_t> launch_child(const child_spec& spec, child_streams streams);
#endif

}  // namespace os
