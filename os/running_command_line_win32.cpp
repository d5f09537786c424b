// The command line of a running process: from the system's own query where it has one
// (ProcessCommandLineInformation, Windows 8.1 on), else read from the process's parameters,
// which its environment block (PEB) points to.

#include "os/running_command_line_win32.h"

// After windows.h, which it needs.
#include <winternl.h>

#include <vector>

namespace os {

namespace {

// NtQueryInformationProcess, called with a class its declaration's enumeration does not name.
using query_process_information = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

query_process_information process_information_call() {
  static const query_process_information call = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return query_process_information{nullptr};
    FARPROC found = GetProcAddress(ntdll, "NtQueryInformationProcess");
    if (found == nullptr) return query_process_information{nullptr};
    return reinterpret_cast<query_process_information>(reinterpret_cast<void (*)()>(found));
  }();
  return call;
}

constexpr ULONG command_line_information = 60;
// Room for the longest command line (32,767 characters) and the string that describes it.
constexpr std::size_t command_line_room = sizeof(UNICODE_STRING) + 0x10000;

std::optional<std::wstring> asked_of_the_system(HANDLE process) {
  const query_process_information query = process_information_call();
  if (query == nullptr) return std::nullopt;
  std::vector<ULONG_PTR> room(command_line_room / sizeof(ULONG_PTR) + 1);
  ULONG length = 0;
  if (query(process, command_line_information, room.data(),
            static_cast<ULONG>(room.size() * sizeof(ULONG_PTR)), &length) < 0) {
    return std::nullopt;
  }
  const auto* line = reinterpret_cast<const UNICODE_STRING*>(room.data());
  if (line->Buffer == nullptr) return std::nullopt;
  return std::wstring(line->Buffer, line->Length / sizeof(wchar_t));
}

template <typename T>
bool read_from(HANDLE process, const void* address, T& into) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, &into, sizeof into, &read) && read == sizeof into;
}

std::optional<std::wstring> read_from_its_parameters(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) <
          0 ||
      basic.PebBaseAddress == nullptr) {
    return std::nullopt;
  }
  PEB environment{};
  if (!read_from(process, basic.PebBaseAddress, environment) ||
      environment.ProcessParameters == nullptr) {
    return std::nullopt;
  }
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!read_from(process, environment.ProcessParameters, parameters) ||
      parameters.CommandLine.Buffer == nullptr) {
    return std::nullopt;
  }
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                         line.size() * sizeof(wchar_t), &read) ||
      read != line.size() * sizeof(wchar_t)) {
    return std::nullopt;
  }
  return line;
}

}  // namespace

std::optional<std::wstring> running_command_line(HANDLE process) {
  if (auto line = asked_of_the_system(process)) return line;
  return read_from_its_parameters(process);
}

}  // namespace os
