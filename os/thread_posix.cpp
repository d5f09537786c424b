// Native threads on POSIX: pthreads with an explicit stack size.

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "os/thread.h"

namespace os {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t must fit the handle");

// Copies the bytes instead of casting, so it works whether pthread_t is an integer or a pointer
// type.
pthread_t thread_of(std::uintptr_t handle) {
  pthread_t id{};
  std::memcpy(&id, &handle, sizeof id);
  return id;
}

// The handle starts at zero so that bytes a smaller pthread_t does not fill are still defined.
std::uintptr_t handle_of(pthread_t id) {
  std::uintptr_t handle = 0;
  std::memcpy(&handle, &id, sizeof id);
  return handle;
}

extern "C" void* run_task(void* task) {
  static_cast<thread_task*>(task)->run();
  return nullptr;
}

// Raises the request to the system's minimum, then rounds it up to whole pages, because
// pthread_attr_setstacksize may refuse other sizes. With 4096-byte pages, 20000 becomes 20480 if
// the minimum is no larger.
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
  // Set only if the init succeeded; the destructor must not destroy an object that was never
  // initialised.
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

void name_current_thread(std::string_view name) {
  // The kernel keeps 15 bytes; the cut steps back so that a UTF-8 sequence stays whole.
  constexpr std::size_t limit = 15;
  // One byte longer than the limit and zero-filled, so the copied name always ends in a
  // terminator.
  char kept[limit + 1] = {};
  std::size_t end = name.size();
  if (end > limit) {
    // name[end] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would split a sequence, so it moves back to the lead byte: a two-byte character at 14 and 15
    // gives an end of 14.
    end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) --end;
  }
  std::memcpy(kept, name.data(), end);
#ifdef PR_SET_NAME
  (void)prctl(PR_SET_NAME, kept, 0, 0, 0);
#else
  (void)pthread_setname_np(pthread_self(), kept);
#endif
}

result<native_thread> native_thread::start(std::size_t stack_size, thread_task& task) {
  thread_attributes attributes;
  if (!attributes.ready) return error_from_code(ENOMEM);
  if (stack_size > 0) {
    int code = pthread_attr_setstacksize(&attributes.value, usable_stack_size(stack_size));
    if (code != 0) return error_from_code(code);
  }
  pthread_t id{};
  int code = pthread_create(&id, &attributes.value, run_task, &task);
  if (code != 0) {
    error failure = error_from_code(code);
    // EAGAIN means that threads or memory are short just now, so the caller may try again later.
    if (code == EAGAIN) failure.kind = error_kind::would_block;
    return failure;
  }
  native_thread thread;
  thread.handle_ = handle_of(id);
  return thread;
}

void native_thread::join() {
  if (!joinable()) return;
  pthread_join(thread_of(handle_), nullptr);
  // A joined pthread_t must not be used again; with 0 here, a second join and the destructor do
  // nothing.
  handle_ = 0;
}

void native_thread::detach() {
  if (!joinable()) return;
  pthread_detach(thread_of(handle_));
  handle_ = 0;
}

}  // namespace os
