// Draining a child's pipes with one loop: anonymous pipes cannot be waited on together, so the
// loop asks each output how much is waiting, and a writer thread feeds the body.

#include <windows.h>

#include <algorithm>

#include "os/bench/pipe_drain.h"
#include "os/thread.h"

namespace bench_os {

using os::child_process;
using os::pipe_end;

namespace {

/// Writes the body and closes the child's input.
class body_writer final : public os::thread_task {
 public:
  body_writer(pipe_end& input, std::string_view body) : input_(input), body_(body) {}
  void run() override {
    (void)input_.write_all(body_.data(), body_.size());
    input_.close();
  }

 private:
  pipe_end& input_;
  std::string_view body_;
};

HANDLE handle_of(const pipe_end& end) { return reinterpret_cast<HANDLE>(end.native_handle()); }

}  // namespace

os::result<std::size_t> drain_child(const os::child_spec& spec, std::string_view body,
                                    drain_target& target) {
  auto started = child_process::start(spec);
  if (!started) return started.failure();
  child_process& child = *started;
  body_writer writer(child.standard_input(), body);
  auto writing = os::native_thread::start(64 * 1024, writer);
  if (!writing) return writing.failure();

  std::size_t total = 0;
  os::status read_failure = os::success();
  pipe_end* outputs[] = {&child.standard_output(), &child.standard_error()};
  while (outputs[0]->is_open() || outputs[1]->is_open()) {
    bool moved = false;
    for (int which = 0; which < 2; ++which) {
      pipe_end* output = outputs[which];
      if (!output->is_open()) continue;
      DWORD waiting = 0;
      if (!PeekNamedPipe(handle_of(*output), nullptr, 0, nullptr, &waiting, nullptr)) {
        output->close();  // the writer has gone: the end of the stream
        continue;
      }
      if (waiting == 0) continue;
      const std::span<char> room = target.room(which);
      auto read = output->read(room.data(), std::min<std::size_t>(waiting, room.size()));
      if (!read) {
        output->close();
        read_failure = read.failure();
        continue;
      }
      target.took(which, *read);
      total += *read;
      moved = true;
    }
    if (!moved) SwitchToThread();
  }
  writing->join();
  auto ended = child.wait();
  if (!read_failure) return read_failure.failure();
  if (!ended) return ended.failure();
  return total;
}

}  // namespace bench_os
