#pragma once
// How the POSIX half of child_process starts a program: posix_spawn where nothing more is
// needed, a start of our own on Linux, where a child also asks to end with the suite. The
// posix_spawn start is built on Linux as well, where its tests and the benchmarks' floors use
// it.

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
/// process group of its own, with every signal at its default action and none blocked.
/// Returns the child's pid; a program that cannot be started at all fails here, with the
/// error number of the failing step, and leaves no child behind. On Linux the child also ends
/// when the suite does (process_launch_linux.cpp); elsewhere this is spawn_child.
result<pid_t> launch_child(const child_spec& spec, child_streams streams);

/// The same start through posix_spawnp, from the calling thread, without a death signal
/// (process_launch_posix.cpp).
result<pid_t> spawn_child(const child_spec& spec, child_streams streams);

}  // namespace os
