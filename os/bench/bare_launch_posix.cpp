// The bare launches through the posix_spawn start of the os layer.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "os/bench/bare_launch.h"
#include "os/descriptor_posix.h"
#include "os/process_launch_posix.h"
#include "os/retry_posix.h"
#include "os/wait_status_posix.h"

namespace bench_os {

namespace {

os::error start_failure(os::error failure, const std::string& program) {
  failure.path = program;
  return failure;
}

/// A pipe whose two ends are close-on-exec and closed when it goes.
struct owned_pipe {
  os::descriptor read_end{-1};
  os::descriptor write_end{-1};

  os::status open() {
    int ends[2];
    // Setting close-on-exec in the same call leaves no moment in which a child started by another
    // thread could inherit an end.
    if (pipe2(ends, O_CLOEXEC) != 0) return os::last_error();
    read_end.fd = ends[0];
    write_end.fd = ends[1];
    return os::success();
  }
};

std::size_t count_to_end(int fd) {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    const ssize_t count = os::retry_on_interrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    if (count <= 0) return total;
    total += static_cast<std::size_t>(count);
  }
}

os::result<os::exit_status> wait_for(pid_t pid) {
  int raw = 0;
  if (os::retry_on_interrupt([&] { return waitpid(pid, &raw, 0); }) < 0) return os::last_error();
  return os::decoded_wait_status(raw);
}

#if defined(__linux__)
// The bare process's whole life: the return ends it, with no call that touches the memory
// it shares but its own stack.
int end_at_once(void*) { return 0; }
#endif

}  // namespace

os::result<os::exit_status> spawn_and_wait(const std::string& program,
                                           const std::vector<std::string>& arguments) {
  const os::descriptor null_device(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_device.fd < 0) return os::last_error();
  const int fd = null_device.fd;
  // One descriptor serves as all three streams, which is why it is opened for both reading and
  // writing.
  auto started = os::spawn_child({program, arguments, {}}, {fd, fd, fd});
  if (!started) return start_failure(started.failure(), program);
  return wait_for(*started);
}

os::result<drained_run> spawn_with_two_readers(const os::child_spec& spec) {
  owned_pipe input, output, error;
  for (owned_pipe* each : {&input, &output, &error}) {
    if (auto opened = each->open(); !opened) return opened.failure();
  }
  auto started =
      os::spawn_child(spec, {input.read_end.fd, output.write_end.fd, error.write_end.fd});
  if (!started) return start_failure(started.failure(), spec.program);
  (void)input.read_end.close();
  (void)input.write_end.close();
  (void)output.write_end.close();
  (void)error.write_end.close();
  // The parent's copies of the write ends had to be closed first: while one stays open, its reader
  // never sees end of file and the joins below hang.
  drained_run run;
  std::thread output_reader([&] { run.output_bytes = count_to_end(output.read_end.fd); });
  // With a thread for each stream, a child that fills one pipe is not stuck while the other is
  // being read.
  std::thread error_reader([&] { run.error_bytes = count_to_end(error.read_end.fd); });
  output_reader.join();
  error_reader.join();
  // Waiting comes after draining, since a child blocked on a full pipe would never exit.
  auto ended = wait_for(*started);
  if (!ended) return ended.failure();
  run.status = *ended;
  return run;
}

os::status start_and_reap_bare_process() {
#if defined(__linux__)
  // Each thread starts its processes on a stack of its own, used by one process at a time.
  alignas(64) thread_local char stack[16 * 1024];
  const int pid = clone(end_at_once, stack + sizeof stack, CLONE_VM | SIGCHLD, nullptr);
  if (pid < 0) return os::last_error();
  if (os::retry_on_interrupt([&] { return waitpid(pid, nullptr, 0); }) < 0) {
    return os::last_error();
  }
#endif
  return os::success();
}

}  // namespace bench_os
