// Native threads on Windows: CreateThread with a stack reservation.

#include <windows.h>

#include <memory>
#include <utility>

#include "os/thread.h"

namespace os {

struct native_thread::state {
  HANDLE handle = nullptr;
};

namespace {

/// What a new thread needs; owned by the thread itself from its first instruction on.
struct start_package {
  std::string name;
  std::function<void()> body;
};

std::wstring wide_text(const std::string& text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

/// Names the calling thread where the system offers a way to (Windows 10 1607 and later).
void name_current_thread(const std::string& name) {
  using set_description = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC found = GetProcAddress(kernel, "SetThreadDescription");
  if (found == nullptr) return;
  auto call = reinterpret_cast<set_description>(reinterpret_cast<void (*)()>(found));
  std::wstring wide = wide_text(name);
  call(GetCurrentThread(), wide.c_str());
}

DWORD WINAPI run_started_thread(LPVOID argument) {
  std::unique_ptr<start_package> package(static_cast<start_package*>(argument));
  if (!package->name.empty()) name_current_thread(package->name);
  package->body();
  return 0;
}

}  // namespace

std::uint64_t current_thread_id() { return GetCurrentThreadId(); }

unsigned processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}

result<native_thread> native_thread::start(const std::string& name, std::size_t stack_size,
                                           std::function<void()> body) {
  auto package = std::make_unique<start_package>(start_package{name, std::move(body)});
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, stack_size, run_started_thread, package.get(),
                               stack_size > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id);
  if (handle == nullptr) {
    error failure = last_error();
    auto code = static_cast<DWORD>(failure.code);
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
      failure.kind = error_kind::would_block;
    }
    return failure;
  }
  package.release();  // the new thread owns it now
  native_thread thread;
  thread.handle_ = new state{handle};
  return thread;
}

void native_thread::join() {
  if (!joinable()) return;
  WaitForSingleObject(handle_->handle, INFINITE);
  CloseHandle(handle_->handle);
  delete std::exchange(handle_, nullptr);
}

void native_thread::detach() {
  if (!joinable()) return;
  CloseHandle(handle_->handle);
  delete std::exchange(handle_, nullptr);
}

}  // namespace os
