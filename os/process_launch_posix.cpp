// Starting a child through posix_spawn: the start on POSIX systems other than Linux, which has
// one of its own (process_launch_linux.cpp) so that a child ends with the suite. Built on Linux
// too, where its tests run it.

#include "os/process_launch_posix.h"

#include <signal.h>
#include <spawn.h>

namespace os {

namespace {

// The posix_spawn family reports a failure by its return value, an error number; errno is
// left as it was.
status spawn_call(int code) {
  if (code != 0) return error_from_code(code);
  return success();
}

// The spawn's attributes: default dispositions for every signal and an empty mask, whatever
// the suite itself ignores or blocks; and a process group of the child's own, so that a
// terminal's Ctrl-C reaches the suite alone, and the suite can end the child with everything
// it started. `made` tells whether every step succeeded; only initialised attributes are
// destroyed.
struct spawn_attributes {
  posix_spawnattr_t attributes{};
  status made = success();
  bool initialised = false;

  spawn_attributes() {
    made = spawn_call(posix_spawnattr_init(&attributes));
    if (!made) return;
    initialised = true;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    made = spawn_call(posix_spawnattr_setsigdefault(&attributes, &all));
    if (made) made = spawn_call(posix_spawnattr_setsigmask(&attributes, &none));
    if (made) made = spawn_call(posix_spawnattr_setpgroup(&attributes, 0));
    if (made) {
      made = spawn_call(posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
    }
  }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  // Nothing is left to undo when destroying fails.
  ~spawn_attributes() {
    if (initialised) (void)posix_spawnattr_destroy(&attributes);
  }
};

// The file actions of one spawn. `made` tells whether they could be initialised; every action
// added reports its own failure. Only initialised actions are destroyed.
struct file_actions {
  posix_spawn_file_actions_t actions{};
  status made;

  file_actions() : made(spawn_call(posix_spawn_file_actions_init(&actions))) {}
  file_actions(const file_actions&) = delete;
  file_actions& operator=(const file_actions&) = delete;
  // Nothing is left to undo when destroying fails.
  ~file_actions() {
    if (made) (void)posix_spawn_file_actions_destroy(&actions);
  }

  status add_dup2(int from, int to) {
    return spawn_call(posix_spawn_file_actions_adddup2(&actions, from, to));
  }
};

}  // namespace

result<pid_t> spawn_child(const child_spec& spec, child_streams streams) {
  file_actions actions;
  status prepared = actions.made;
  if (prepared) prepared = actions.add_dup2(streams.input, 0);
  if (prepared) prepared = actions.add_dup2(streams.output, 1);
  if (prepared) prepared = actions.add_dup2(streams.error, 2);
  if (!prepared) return prepared.failure();
  spawn_attributes attributes;
  if (!attributes.made) return attributes.made.failure();
  launch_vectors vectors(spec);
  pid_t pid = 0;
  if (auto spawned = spawn_call(posix_spawnp(&pid, spec.program.c_str(), &actions.actions,
                                             &attributes.attributes, vectors.argv.data(),
                                             vectors.envp.data()));
      !spawned) {
    return spawned.failure();
  }
  return pid;
}

#if !defined(__linux__)
result<pid_t> launch_child(const child_spec& spec, child_streams streams) {
  return spawn_child(spec, streams);
}
#endif

}  // namespace os
