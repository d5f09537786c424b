// The bare launch through posix_spawnp.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "os/bench/bare_launch.h"

extern char** environ;

namespace bench_os {

namespace {

// What a spawn needs set up, undone when it goes; `made` is the first failure, if any.
struct spawn_setup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actions_made = false;
  bool attributes_made = false;
  int failure = 0;

  spawn_setup() {
    failure = posix_spawn_file_actions_init(&actions);
    if (failure != 0) return;
    actions_made = true;
    failure = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    if (failure == 0) failure = posix_spawn_file_actions_adddup2(&actions, 0, 1);
    if (failure == 0) failure = posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (failure != 0) return;
    // The same signal state as a captured launch starts its child with.
    failure = posix_spawnattr_init(&attributes);
    if (failure != 0) return;
    attributes_made = true;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    failure = posix_spawnattr_setsigdefault(&attributes, &all);
    if (failure == 0) failure = posix_spawnattr_setsigmask(&attributes, &none);
    if (failure == 0) {
      failure =
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
  }
  spawn_setup(const spawn_setup&) = delete;
  spawn_setup& operator=(const spawn_setup&) = delete;
  ~spawn_setup() {
    if (attributes_made) (void)posix_spawnattr_destroy(&attributes);
    if (actions_made) (void)posix_spawn_file_actions_destroy(&actions);
  }
};

os::error start_failure(int code, const std::string& program) {
  os::error failure = os::error_from_code(code);
  failure.path = program;
  return failure;
}

}  // namespace

os::result<os::exit_status> spawn_and_wait(const std::string& program,
                                           const std::vector<std::string>& arguments) {
  spawn_setup setup;
  if (setup.failure != 0) return start_failure(setup.failure, program);
  std::vector<std::string> text{program};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int code = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                    argv.data(), environ);
      code != 0) {
    return start_failure(code, program);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return os::last_error();
  }
  os::exit_status ended;
  if (WIFEXITED(raw)) {
    ended.code = static_cast<std::uint32_t>(WEXITSTATUS(raw));
  } else if (WIFSIGNALED(raw)) {
    ended.signal = WTERMSIG(raw);
  }
  return ended;
}

}  // namespace bench_os
