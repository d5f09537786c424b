// The bare launch through CreateProcessW.

#include <windows.h>

#include <string>

#include "os/bench/bare_launch.h"
#include "os/wide_text.h"

namespace bench_os {

namespace {

// One argument quoted so that the C runtime's splitting gives it back whole: backslashes are
// doubled only where they precede a quote or the closing quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

/// A kernel handle, closed when the owner goes.
struct owned_handle {
  HANDLE handle;
  explicit owned_handle(HANDLE value) : handle(value) {}
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  ~owned_handle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

os::result<os::exit_status> spawn_and_wait(const std::string& program,
                                           const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.bInheritHandle = TRUE;
  const owned_handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (null_device.handle == INVALID_HANDLE_VALUE) return os::last_error();

  // The program name is split by simpler rules (no escapes): quoting it whole is enough.
  std::wstring line = L"\"" + os::widen_text(program) + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    append_quoted(line, os::widen_text(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device.handle;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &created)) {
    os::error failure = os::last_error();
    failure.path = program;
    return failure;
  }
  const owned_handle process(created.hProcess);
  CloseHandle(created.hThread);
  if (WaitForSingleObject(process.handle, INFINITE) != WAIT_OBJECT_0) return os::last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(process.handle, &code)) return os::last_error();
  os::exit_status ended;
  ended.code = code;
  return ended;
}

}  // namespace bench_os
