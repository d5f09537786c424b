// Native threads on POSIX: pthreads with an explicit stack size.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "os/thread.h"

namespace os {

struct native_thread::state {
  pthread_t id{};
};

namespace {

/// What a new thread needs; owned by the thread itself from its first instruction on.
struct start_package {
  std::string name;
  std::function<void()> body;
};

/// The longest name the kernel keeps, cut back so that a UTF-8 sequence stays whole.
std::string kernel_thread_name(const std::string& name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return name;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) --end;
  return name.substr(0, end);
}

extern "C" void* run_started_thread(void* argument) {
  std::unique_ptr<start_package> package(static_cast<start_package*>(argument));
  if (!package->name.empty()) {
    pthread_setname_np(pthread_self(), kernel_thread_name(package->name).c_str());
  }
  package->body();
  return nullptr;
}

std::size_t usable_stack_size(std::size_t requested) {
  std::size_t size = requested < static_cast<std::size_t>(PTHREAD_STACK_MIN)
                         ? static_cast<std::size_t>(PTHREAD_STACK_MIN)
                         : requested;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) {
    auto page_size = static_cast<std::size_t>(page);
    size = (size + page_size - 1) / page_size * page_size;
  }
  return size;
}

/// Owns a pthread attribute object for the duration of one start.
struct thread_attributes {
  pthread_attr_t value{};
  bool ready = false;
  thread_attributes() { ready = pthread_attr_init(&value) == 0; }
  ~thread_attributes() {
    if (ready) pthread_attr_destroy(&value);
  }
  thread_attributes(const thread_attributes&) = delete;
  thread_attributes& operator=(const thread_attributes&) = delete;
};

}  // namespace

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

unsigned processor_count() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0U;
}

result<native_thread> native_thread::start(const std::string& name, std::size_t stack_size,
                                           std::function<void()> body) {
  thread_attributes attributes;
  if (!attributes.ready) return error_from_code(ENOMEM);
  if (stack_size > 0) {
    int code = pthread_attr_setstacksize(&attributes.value, usable_stack_size(stack_size));
    if (code != 0) return error_from_code(code);
  }
  auto package = std::make_unique<start_package>(start_package{name, std::move(body)});
  auto handle = std::make_unique<state>();
  int code = pthread_create(&handle->id, &attributes.value, run_started_thread, package.get());
  if (code != 0) {
    error failure = error_from_code(code);
    if (code == EAGAIN) failure.kind = error_kind::would_block;
    return failure;
  }
  package.release();  // the new thread owns it now
  native_thread thread;
  thread.handle_ = handle.release();
  return thread;
}

void native_thread::join() {
  if (!joinable()) return;
  pthread_join(handle_->id, nullptr);
  delete std::exchange(handle_, nullptr);
}

void native_thread::detach() {
  if (!joinable()) return;
  pthread_detach(handle_->id);
  delete std::exchange(handle_, nullptr);
}

}  // namespace os
