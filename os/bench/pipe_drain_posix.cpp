// Draining a child's pipes with one poll loop.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "os/bench/pipe_drain.h"
#include "os/retry_posix.h"

namespace bench_os {

using os::child_process;
using os::pipe_end;

namespace {

// Runs a child whose input and two outputs are all served by one poll loop on the calling thread.
// Each pass watches only the ends still open, so the loop finishes once the body is written and
// both outputs have ended. Bytes read go straight into room the target lends, and the child is
// waited for only after that.
int fd_of(const pipe_end& end) { return static_cast<int>(end.native_handle()); }

}  // namespace

os::result<std::size_t> drain_child(const os::child_spec& spec, std::string_view body,
                                    drain_target& target) {
  auto started = child_process::start(spec);
  if (!started) return started.failure();
  child_process& child = *started;
  pipe_end& input = child.standard_input();
  if (body.empty()) {
    // Closing at once gives the child its end of input.
    input.close();
  } else if (fcntl(fd_of(input), F_SETFL, O_NONBLOCK) != 0) {
    return os::last_error();
  }

  std::size_t total = 0;
  std::size_t written = 0;
  pipe_end* outputs[] = {&child.standard_output(), &child.standard_error()};
  while (input.is_open() || outputs[0]->is_open() || outputs[1]->is_open()) {
    pollfd watched[3];
    pipe_end* ends[3];
    nfds_t count = 0;
    if (input.is_open()) {
      watched[count] = {fd_of(input), POLLOUT, 0};
      ends[count++] = &input;
    }
    for (pipe_end* output : outputs) {
      if (!output->is_open()) continue;
      watched[count] = {fd_of(*output), POLLIN, 0};
      ends[count++] = output;
    }
    if (os::retry_on_interrupt([&] { return poll(watched, count, -1); }) < 0) {
      return os::last_error();
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (ends[i] == &input) {
        const ssize_t step = ::write(fd_of(input), body.data() + written, body.size() - written);
        if (step < 0 && errno != EAGAIN && errno != EINTR) return os::last_error();
        // A write may take only part: if 65536 of 100000 bytes go, the next one starts there with
        // 34464 left.
        if (step > 0) written += static_cast<std::size_t>(step);
        if (written == body.size()) input.close();
        continue;
      }
      const int output = ends[i] == outputs[0] ? 0 : 1;
      const std::span<char> room = target.room(output);
      auto read = ends[i]->read(room.data(), room.size());
      if (!read) return read.failure();
      // A read of 0 is the end of the stream; the target is still told, with a count of 0.
      if (*read == 0) ends[i]->close();
      target.took(output, *read);
      total += *read;
    }
  }
  auto ended = child.wait();
  if (!ended) return ended.failure();
  return total;
}

}  // namespace bench_os
