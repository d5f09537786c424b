// The calling thread's stack through CaptureStackBackTrace, shown as addresses
// relative to the module that holds them.

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "os/backtrace.h"

namespace os {

namespace {

std::string module_name_of(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0) return "?";
  std::wstring wide(path, length);
  std::size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos) wide.erase(0, slash + 1);
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return "?";
  std::string name(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), size,
                      nullptr, nullptr);
  return name;
}

}  // namespace

[[gnu::noinline]] std::vector<std::string> stack_frames(std::size_t skip) {
  constexpr DWORD capacity = 62;  // the limit older systems put on one capture
  void* addresses[capacity];
  // Skip this function as well as the frames the caller asked to leave out.
  USHORT count = CaptureStackBackTrace(static_cast<DWORD>(1 + skip), capacity, addresses, nullptr);
  std::vector<std::string> frames;
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    char text[64];
    auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(addresses[i]), &module) &&
        module != nullptr) {
      auto base = reinterpret_cast<std::uintptr_t>(module);
      std::snprintf(text, sizeof text, "+0x%llx [0x%llx]",
                    static_cast<unsigned long long>(address - base),
                    static_cast<unsigned long long>(address));
      frames.push_back(module_name_of(module) + text);
    } else {
      std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
      frames.emplace_back(text);
    }
  }
  return frames;
}

}  // namespace os
