// Native threads on Windows: CreateThread with a stack reservation.

#include <windows.h>

#include "os/thread.h"
#include "os/wide_text.h"

namespace os {

namespace {

DWORD WINAPI run_task(LPVOID task) {
  static_cast<thread_task*>(task)->run();
  return 0;
}

using set_description = HRESULT(WINAPI*)(HANDLE, PCWSTR);

/// SetThreadDescription where the system has it (Windows 10 1607 and later), looked up once.
set_description description_call() {
  // A local static is initialised once even if several threads name themselves at the same moment;
  // a failed lookup is remembered too, as null.
  static const set_description call = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return set_description{nullptr};
    FARPROC found = GetProcAddress(kernel, "SetThreadDescription");
    if (found == nullptr) return set_description{nullptr};
    // The step through void (*)() keeps GCC from warning about a cast between unrelated function
    // types.
    return reinterpret_cast<set_description>(reinterpret_cast<void (*)()>(found));
  }();
  return call;
}

HANDLE handle_of(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

unsigned processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}

void name_current_thread(std::string_view name) {
  const set_description call = description_call();
  if (call == nullptr || name.empty()) return;
  call(GetCurrentThread(), widen_text(name).c_str());
}

result<native_thread> native_thread::start(std::size_t stack_size, thread_task& task) {
  DWORD id = 0;
  // Without the flag, stack_size would set the stack committed at the start, not the address space
  // reserved for it.
  HANDLE handle = CreateThread(nullptr, stack_size, run_task, &task,
                               stack_size > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id);
  if (handle == nullptr) {
    error failure = last_error();
    auto code = static_cast<DWORD>(failure.code);
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
      // A shortage of memory may pass, so these two codes are marked as worth another try; others
      // keep the kind they came with.
      failure.kind = error_kind::would_block;
    }
    return failure;
  }
  native_thread thread;
  thread.handle_ = reinterpret_cast<std::uintptr_t>(handle);
  return thread;
}

void native_thread::join() {
  if (!joinable()) return;
  // The handle has to stay open until the wait is over, so it is closed only afterwards.
  WaitForSingleObject(handle_of(handle_), INFINITE);
  CloseHandle(handle_of(handle_));
  handle_ = 0;
}

void native_thread::detach() {
  if (!joinable()) return;
  // Closing the handle does not stop the thread; it only gives up the means to wait for it.
  CloseHandle(handle_of(handle_));
  handle_ = 0;
}

}  // namespace os
