// The preparation of a POSIX spawn fails the start with the failing call's error number.
// The posix_spawn calls of the os layer are wrapped at link time (-Wl,--wrap=...; see
// os/CMakeLists.txt), so that a test can make any one of them fail and count what was
// initialised and destroyed.

#include <gtest/gtest.h>
#include <spawn.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/process.h"

namespace {

/// Which call fails, on which of its calls (1 = the first), and with which error number.
struct injected_failure {
  std::string call;
  int nth = 0;
  int code = 0;
};

struct spawn_calls {
  injected_failure failure;
  std::vector<std::string> made;  ///< every wrapped call, in order
  int attributes_initialised = 0, attributes_destroyed = 0;
  int actions_initialised = 0, actions_destroyed = 0;
  int spawns = 0;
};

spawn_calls calls;

/// The error number the named call is to return now: the injected one on its nth call, else 0.
int injected(const char* call) {
  calls.made.emplace_back(call);
  if (calls.failure.call != call) return 0;
  int seen = 0;
  for (const auto& made : calls.made) seen += made == call ? 1 : 0;
  return seen == calls.failure.nth ? calls.failure.code : 0;
}

}  // namespace

extern "C" {
int __real_posix_spawnattr_init(posix_spawnattr_t* attributes);
int __real_posix_spawnattr_destroy(posix_spawnattr_t* attributes);
int __real_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* set);
int __real_posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* set);
int __real_posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group);
int __real_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags);
int __real_posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions);
int __real_posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* actions);
int __real_posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int from, int to);
int __real_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]);

int __wrap_posix_spawnattr_init(posix_spawnattr_t* attributes) {
  if (const int code = injected("posix_spawnattr_init")) return code;
  ++calls.attributes_initialised;
  return __real_posix_spawnattr_init(attributes);
}
int __wrap_posix_spawnattr_destroy(posix_spawnattr_t* attributes) {
  ++calls.attributes_destroyed;
  return __real_posix_spawnattr_destroy(attributes);
}
int __wrap_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* set) {
  if (const int code = injected("posix_spawnattr_setsigdefault")) return code;
  return __real_posix_spawnattr_setsigdefault(attributes, set);
}
int __wrap_posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* set) {
  if (const int code = injected("posix_spawnattr_setsigmask")) return code;
  return __real_posix_spawnattr_setsigmask(attributes, set);
}
int __wrap_posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) {
  if (const int code = injected("posix_spawnattr_setpgroup")) return code;
  return __real_posix_spawnattr_setpgroup(attributes, group);
}
int __wrap_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) {
  if (const int code = injected("posix_spawnattr_setflags")) return code;
  return __real_posix_spawnattr_setflags(attributes, flags);
}
int __wrap_posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
  if (const int code = injected("posix_spawn_file_actions_init")) return code;
  ++calls.actions_initialised;
  return __real_posix_spawn_file_actions_init(actions);
}
int __wrap_posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* actions) {
  ++calls.actions_destroyed;
  return __real_posix_spawn_file_actions_destroy(actions);
}
int __wrap_posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int from, int to) {
  if (const int code = injected("posix_spawn_file_actions_adddup2")) return code;
  return __real_posix_spawn_file_actions_adddup2(actions, from, to);
}
int __wrap_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]) {
  if (const int code = injected("posix_spawnp")) return code;
  ++calls.spawns;
  return __real_posix_spawnp(pid, file, actions, attributes, argv, envp);
}
}  // extern "C"

namespace {

const os::child_spec probe{PROBE_PATH, {"exit", "0"}, {}};

/// Makes one call fail as given and forgets what was counted before.
void inject(const injected_failure& failure) {
  calls = spawn_calls{};
  calls.failure = failure;
}

/// Every initialised attribute set and action list was destroyed once, and nothing else was.
void expect_balanced(const std::string& context) {
  EXPECT_EQ(calls.attributes_destroyed, calls.attributes_initialised) << context;
  EXPECT_EQ(calls.actions_destroyed, calls.actions_initialised) << context;
}

// The failures that can be injected into a start, each with its own error number so that the
// one reported is known to be the one injected.
const std::vector<injected_failure> start_failures = {
    {"posix_spawn_file_actions_init", 1, ENOMEM},
    {"posix_spawn_file_actions_adddup2", 1, EBADF},
    {"posix_spawn_file_actions_adddup2", 3, EMFILE},
    {"posix_spawnattr_init", 1, EAGAIN},
    {"posix_spawnattr_setsigdefault", 1, EINVAL},
    {"posix_spawnattr_setsigmask", 1, ERANGE},
    {"posix_spawnattr_setpgroup", 1, EPERM},
    {"posix_spawnattr_setflags", 1, ENOTSUP},
    {"posix_spawnp", 1, E2BIG},
};

TEST(spawn_setup, a_failing_call_fails_the_start_with_its_error_and_starts_nothing) {
  for (const auto& failure : start_failures) {
    const std::string context = failure.call + " #" + std::to_string(failure.nth);
    inject(failure);
    {
      auto child = os::child_process::start(probe);
      ASSERT_FALSE(child.ok()) << context;
      EXPECT_EQ(child.failure().code, failure.code) << context;
      EXPECT_EQ(child.failure().path, PROBE_PATH) << context;
    }
    EXPECT_EQ(calls.spawns, 0) << context;
    expect_balanced(context);
  }
}

TEST(spawn_setup, without_a_failure_each_start_prepares_and_releases_once) {
  inject({});
  {
    auto child = os::child_process::start(probe);
    ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
    child->standard_input().close();
    auto ended = child->wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_TRUE(ended->success());
  }
  EXPECT_EQ(calls.spawns, 1);
  EXPECT_EQ(calls.actions_initialised, 1);
  EXPECT_EQ(calls.attributes_initialised, 1);
  expect_balanced("no failure");
}

}  // namespace
