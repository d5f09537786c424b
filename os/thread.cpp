// Ownership of a native thread and the task that starts a body with a name, the same on every
// platform; starting, joining and detaching are each platform's own.

#include "os/thread.h"

#include <memory>
#include <utility>

namespace os {

namespace {

/// A body with the name its thread takes first; owned by the thread once it runs.
class named_body final : public thread_task {
 public:
  named_body(const std::string& name, std::function<void()> body)
      : name_(name), body_(std::move(body)) {}
  void run() override {
    std::unique_ptr<named_body> owned(this);
    if (!name_.empty()) name_current_thread(name_);
    body_();
  }

 private:
  std::string name_;
  std::function<void()> body_;
};

}  // namespace

result<native_thread> native_thread::start(const std::string& name, std::size_t stack_size,
                                           std::function<void()> body) {
  auto task = std::make_unique<named_body>(name, std::move(body));
  auto started = start(stack_size, *task);
  if (started) (void)task.release();  // the new thread owns it now
  return started;
}

native_thread::native_thread(native_thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)) {}

native_thread& native_thread::operator=(native_thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) detach();
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

native_thread::~native_thread() {
  if (joinable()) detach();
}

}  // namespace os
