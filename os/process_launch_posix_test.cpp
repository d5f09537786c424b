// The POSIX starts, posix_spawn and (on systems other than Linux) the one child_process uses, hand
// the child the same state: its streams on 0, 1 and 2, every signal at its default action and none
// blocked, a process group of its own; and a program that cannot be started fails the start and
// leaves no child.

#include "os/process_launch_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/retry_posix.h"
#include "os/standard_streams.h"

namespace {

/// One way to start a child on POSIX.
struct start_path {
  const char* name;
  os::result<pid_t> (*start)(const os::child_spec&, os::child_streams);
};

// On Linux child_process starts under a keeper, whose tests are the child_process tests.
const start_path start_paths[] = {
#if !defined(__linux__)
    {"launch_child", os::launch_child},
#endif
    {"spawn_child", os::spawn_child}};

/// A pipe whose ends are closed when it goes.
struct test_pipe {
  int ends[2] = {-1, -1};
  test_pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
  test_pipe(const test_pipe&) = delete;
  test_pipe& operator=(const test_pipe&) = delete;
  ~test_pipe() {
    for (int& end : ends) close_end(end);
  }
  static void close_end(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
};

std::string read_all(int fd) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    const ssize_t count = os::retry_on_interrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

/// What a started probe did with its input, and how the start left it.
struct probe_run {
  std::string output;
  bool own_group = false;
  int wait_status = -1;
};

// Starts the probe in `mode` on fresh pipes, feeds it `input` and waits for it.
probe_run run_probe(const start_path& path, const char* mode, const std::string& input) {
  probe_run run;
  test_pipe in, out, err;
  auto started = path.start({PROBE_PATH, {mode}, {}}, {in.ends[0], out.ends[1], err.ends[1]});
  EXPECT_TRUE(started.ok()) << os::debug_form(started.failure());
  if (!started) return run;
  test_pipe::close_end(in.ends[0]);
  test_pipe::close_end(out.ends[1]);
  test_pipe::close_end(err.ends[1]);
  // The probe reads its input to the end before it writes, so it is still there to be asked.
  run.own_group = getpgid(*started) == *started;
  EXPECT_EQ(::write(in.ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  test_pipe::close_end(in.ends[1]);
  run.output = read_all(out.ends[0]);
  (void)os::retry_on_interrupt([&] { return waitpid(*started, &run.wait_status, 0); });
  return run;
}

TEST(posix_start, each_start_places_the_streams_in_a_group_of_the_childs_own) {
  for (const auto& path : start_paths) {
    SCOPED_TRACE(path.name);
    const probe_run run = run_probe(path, "echo", "through the pipes");
    EXPECT_EQ(run.output, "through the pipes");
    EXPECT_TRUE(run.own_group);
    EXPECT_EQ(run.wait_status, 0);
  }
}

TEST(posix_start, each_start_resets_what_the_suite_ignores_or_blocks) {
  os::ignore_broken_pipe_signal();
  sigset_t user_signal, previous;
  sigemptyset(&user_signal);
  sigaddset(&user_signal, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &user_signal, &previous), 0);
  for (const auto& path : start_paths) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(run_probe(path, "signals", "").output, "pipe=default mask=empty");
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(posix_start, a_missing_program_fails_the_start_and_leaves_no_child) {
  for (const auto& path : start_paths) {
    SCOPED_TRACE(path.name);
    test_pipe in, out, err;
    auto started =
        path.start({"/nonexistent/program", {}, {}}, {in.ends[0], out.ends[1], err.ends[1]});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.failure().code, ENOENT) << os::debug_form(started.failure());
    siginfo_t info{};
    EXPECT_NE(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), 0) << "a child was left";
  }
}

}  // namespace
