// Draining a child's pipes with one loop: anonymous pipes cannot be waited on together, so the
// loop asks each output how much is waiting, and a writer thread feeds the body.

#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/pipe_drain.h"
#include "os/thread.h"

namespace os {

namespace {

/// Writes the body and closes the child's input.
class body_writer final : public thread_task {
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

result<std::size_t> drain_and_discard(const child_spec& spec, std::string_view body) {
  auto started = child_process::start(spec);
  if (!started) return started.failure();
  child_process& child = *started;
  body_writer writer(child.standard_input(), body);
  auto writing = native_thread::start(64 * 1024, writer);
  if (!writing) return writing.failure();

  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t total = 0;
  status read_failure = success();
  pipe_end* outputs[] = {&child.standard_output(), &child.standard_error()};
  while (outputs[0]->is_open() || outputs[1]->is_open()) {
    bool moved = false;
    for (pipe_end* output : outputs) {
      if (!output->is_open()) continue;
      DWORD waiting = 0;
      if (!PeekNamedPipe(handle_of(*output), nullptr, 0, nullptr, &waiting, nullptr)) {
        output->close();  // the writer has gone: the end of the stream
        continue;
      }
      if (waiting == 0) continue;
      auto read = output->read(buffer.data(), std::min<std::size_t>(waiting, buffer.size()));
      if (!read) {
        output->close();
        read_failure = read.failure();
        continue;
      }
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

}  // namespace os
