// The bare launch through CreateProcessW.

#include <windows.h>

#include <string>
#include <thread>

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

std::size_t count_to_end(os::pipe_end& stream) {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    auto count = stream.read(buffer, sizeof buffer);
    if (!count || *count == 0) return total;
    total += *count;
  }
}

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

// Windows starts every child from the calling thread: the process's own start is the bare one.
os::result<drained_run> spawn_with_two_readers(const os::child_spec& spec) {
  auto child = os::child_process::start(spec);
  if (!child) return child.failure();
  child->standard_input().close();
  drained_run run;
  std::thread output_reader([&] { run.output_bytes = count_to_end(child->standard_output()); });
  std::thread error_reader([&] { run.error_bytes = count_to_end(child->standard_error()); });
  output_reader.join();
  error_reader.join();
  auto ended = child->wait();
  if (!ended) return ended.failure();
  run.status = *ended;
  return run;
}

// A Windows launch has no keeper: its job owns what the child starts.
os::status start_and_reap_bare_process() { return os::success(); }

}  // namespace bench_os
