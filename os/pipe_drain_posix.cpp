// Draining a child's pipes with one poll loop.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/pipe_drain.h"

namespace os {

namespace {

int fd_of(const pipe_end& end) { return static_cast<int>(end.native_handle()); }

}  // namespace

result<std::size_t> drain_and_discard(const child_spec& spec, std::string_view body) {
  auto started = child_process::start(spec);
  if (!started) return started.failure();
  child_process& child = *started;
  pipe_end& input = child.standard_input();
  // With no body the child sees the end of its input at once. Otherwise the input must not block:
  // POLLOUT promises only some room, and a blocking write of the whole rest could hang while the
  // child is itself stuck on a full output pipe that nobody drains.
  if (body.empty()) {
    input.close();
  } else if (fcntl(fd_of(input), F_SETFL, O_NONBLOCK) != 0) {
    return last_error();
  }

  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t total = 0;
  std::size_t written = 0;
  pipe_end* outputs[] = {&child.standard_output(), &child.standard_error()};
  // Closed ends drop out of the poll set, so it is rebuilt each round, and the loop ends once all
  // three are closed.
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
    if (poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Not only the requested events count: poll also reports POLLHUP and POLLERR, and the read
      // or write below then meets the end of stream or the error.
      if (watched[i].revents == 0) continue;
      if (ends[i] == &input) {
        const ssize_t step = ::write(fd_of(input), body.data() + written, body.size() - written);
        // EAGAIN and EINTR leave `written` as it was, so the same bytes are offered again next
        // round.
        if (step < 0 && errno != EAGAIN && errno != EINTR) return last_error();
        if (step > 0) written += static_cast<std::size_t>(step);
        if (written == body.size()) input.close();
        continue;
      }
      auto read = ends[i]->read(buffer.data(), buffer.size());
      if (!read) return read.failure();
      if (*read == 0) ends[i]->close();
      total += *read;
    }
  }
  auto ended = child.wait();
  if (!ended) return ended.failure();
  return total;
}

}  // namespace os
