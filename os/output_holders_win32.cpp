// Which processes hold a launch's output pipes. The system's list of every open handle (the
// extended handle list of NtQuerySystemInformation) gives each handle of each process with its
// access and its object's type. Of a process, the file handles that can write are copied into
// this process and named; a name that is one of the pipes' answers yes.
//
// A name query on a handle opened for synchronous I/O waits while I/O on it is pending (a
// leftover blocked in a write, say), so the copies are named on a thread of their own, which
// the caller waits for a bounded time. A query still blocked then is left to end by itself,
// as it does once the leftover has been ended and its I/O cancelled with it.

#include "os/output_holders_win32.h"

// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "os/file_handle_win32.h"
#include "os/thread.h"

namespace os {

namespace {

/// One open handle of the system's list.
struct listed_handle {
  void* object;
  ULONG_PTR process_id;
  ULONG_PTR value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};

/// The head of the system's list of open handles; its entries follow it.
struct handle_list_head {
  ULONG_PTR count;
  ULONG_PTR reserved;
};

// NtQuerySystemInformation, called with a class its declaration's enumeration does not name.
using query_system_information = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

query_system_information system_information_call() {
  static const query_system_information call = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return query_system_information{nullptr};
    FARPROC found = GetProcAddress(ntdll, "NtQuerySystemInformation");
    if (found == nullptr) return query_system_information{nullptr};
    return reinterpret_cast<query_system_information>(reinterpret_cast<void (*)()>(found));
  }();
  return call;
}

constexpr ULONG extended_handle_information = 64;
constexpr NTSTATUS information_length_mismatch = static_cast<NTSTATUS>(0xC0000004L);
// The list is asked for in room that at least doubles from the first size, up to the last.
constexpr std::size_t first_list_room = std::size_t{1} << 20;
constexpr std::size_t last_list_room = std::size_t{256} << 20;

/// The system's open handles that belong to one of `processes`; nothing when the list could
/// not be had.
std::vector<listed_handle> handles_of(const std::vector<DWORD>& processes) {
  const query_system_information query = system_information_call();
  if (query == nullptr) return {};
  std::size_t room = first_list_room;
  while (room <= last_list_room) {
    std::vector<ULONG_PTR> storage(room / sizeof(ULONG_PTR));
    ULONG needed = 0;
    const NTSTATUS status =
        query(extended_handle_information, storage.data(), static_cast<ULONG>(room), &needed);
    if (status == information_length_mismatch) {
      // The list may grow while it is taken: the next room is more than it asked for, and at
      // least twice this one, so that the asking ends.
      std::size_t next = room * 2;
      while (next < std::size_t{needed} + needed / 4) next *= 2;
      room = next;
      continue;
    }
    if (status < 0) return {};
    const auto* head = reinterpret_cast<const handle_list_head*>(storage.data());
    const auto* entries = reinterpret_cast<const listed_handle*>(head + 1);
    const std::size_t fits = (room - sizeof(handle_list_head)) / sizeof(listed_handle);
    const std::size_t count = std::min<std::size_t>(head->count, fits);
    std::vector<listed_handle> wanted;
    for (std::size_t i = 0; i < count; ++i) {
      const listed_handle& entry = entries[i];
      if (std::find(processes.begin(), processes.end(), static_cast<DWORD>(entry.process_id)) !=
          processes.end()) {
        wanted.push_back(entry);
      }
    }
    return wanted;
  }
  return {};
}

// Room for any object name: a UNICODE_STRING of the longest length and its characters.
constexpr std::size_t name_room_words = (sizeof(UNICODE_STRING) + 0x10000) / sizeof(ULONG_PTR);

/// The object name of `handle` ("\Device\NamedPipe\..."), empty when it has none; nothing when
/// the query failed. `room` is name_room_words long.
std::optional<std::wstring> object_name(HANDLE handle, std::vector<ULONG_PTR>& room) {
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectNameInformation, room.data(),
                    static_cast<ULONG>(room.size() * sizeof(ULONG_PTR)), &length) < 0) {
    return std::nullopt;
  }
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(room.data());
  if (name->Buffer == nullptr) return std::wstring();
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

/// Whether `name`, an object's ("\\Device\\NamedPipe\\intake-output-12-0"), is that of the pipe
/// `pipe` ("intake-output-12-0"). Pipe names are compared as the system compares them, without
/// regard to case.
bool names_the_pipe(std::wstring_view name, std::wstring_view pipe) {
  if (name.size() <= pipe.size() || name[name.size() - pipe.size() - 1] != L'\\') return false;
  const std::wstring_view last = name.substr(name.size() - pipe.size());
  return CompareStringOrdinal(last.data(), static_cast<int>(last.size()), pipe.data(),
                              static_cast<int>(pipe.size()), TRUE) == CSTR_EQUAL;
}

/// What the naming thread and its caller share: the handles to look at, and the answers as
/// they come.
struct holder_search {
  std::vector<std::wstring> pipe_names;
  std::vector<DWORD> processes;                    ///< 0 for one the list does not tell of
  std::vector<std::vector<ULONG_PTR>> candidates;  ///< of each process, its handles to name
  file_handle done{INVALID_HANDLE_VALUE};          ///< set once every answer is in
  std::mutex guard;
  std::vector<std::optional<bool>> answers;  ///< under guard

  /// Answers for each process in turn, then sets `done`.
  void run() {
    std::vector<ULONG_PTR> room(name_room_words);
    for (std::size_t i = 0; i < processes.size(); ++i) {
      const std::optional<bool> holds = look_at(processes[i], candidates[i], room);
      const std::lock_guard<std::mutex> answering(guard);
      answers[i] = holds;
    }
    SetEvent(done.handle);
  }

  /// Whether `process` holds one of the pipes through one of `values`, its handles.
  std::optional<bool> look_at(DWORD process, const std::vector<ULONG_PTR>& values,
                              std::vector<ULONG_PTR>& room) const {
    if (process == 0) return std::nullopt;
    if (values.empty()) return false;
    const HANDLE opened = OpenProcess(PROCESS_DUP_HANDLE, FALSE, process);
    if (opened == nullptr) return std::nullopt;
    const file_handle owner(opened);
    bool unsure = false;
    for (const ULONG_PTR value : values) {
      HANDLE copy = nullptr;
      if (!DuplicateHandle(owner.handle, reinterpret_cast<HANDLE>(value), GetCurrentProcess(),
                           &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        // A handle closed since the list was taken is held no more.
        if (GetLastError() != ERROR_INVALID_HANDLE) unsure = true;
        continue;
      }
      const file_handle copied(copy);
      const std::optional<std::wstring> name = object_name(copied.handle, room);
      if (!name) {
        unsure = true;
        continue;
      }
      for (const std::wstring& pipe : pipe_names) {
        if (names_the_pipe(*name, pipe)) return true;
      }
    }
    if (unsure) return std::nullopt;
    return false;
  }
};

}  // namespace

std::vector<std::optional<bool>> holders_of_pipes(const std::vector<DWORD>& processes,
                                                  const std::vector<std::wstring>& pipe_names,
                                                  DWORD patience) {
  const std::vector<std::optional<bool>> untold(processes.size());
  if (processes.empty() || pipe_names.empty()) return untold;
  auto search = std::make_shared<holder_search>();
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return untold;
  search->done.handle = event;
  search->pipe_names = pipe_names;

  // The list numbers object types its own way: a file of the suite's own, open while the list
  // is taken, tells the number of files, pipes among them.
  const HANDLE opened =
      CreateFileW(L"NUL", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return untold;
  const file_handle file_of_ours(opened);
  std::vector<DWORD> listed_processes = processes;
  const DWORD self = GetCurrentProcessId();
  listed_processes.push_back(self);
  const std::vector<listed_handle> listed = handles_of(listed_processes);
  std::optional<USHORT> file_type;
  for (const listed_handle& entry : listed) {
    if (entry.process_id == self && entry.value == reinterpret_cast<ULONG_PTR>(opened)) {
      file_type = entry.object_type_index;
    }
  }
  if (!file_type) return untold;

  search->processes = processes;
  search->candidates.resize(processes.size());
  search->answers.resize(processes.size());
  // A running process holds some handle: of one the list shows none of, it does not tell.
  std::vector<bool> listed_some(processes.size());
  for (const listed_handle& entry : listed) {
    for (std::size_t i = 0; i < processes.size(); ++i) {
      if (entry.process_id != processes[i]) continue;
      listed_some[i] = true;
      if (entry.object_type_index == *file_type && (entry.granted_access & FILE_WRITE_DATA) != 0) {
        search->candidates[i].push_back(entry.value);
      }
    }
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    if (!listed_some[i]) search->processes[i] = 0;
  }

  auto naming = native_thread::start("pipe holders", 0, [search] { search->run(); });
  if (!naming) return untold;
  const bool finished = WaitForSingleObject(search->done.handle, patience) == WAIT_OBJECT_0;
  std::vector<std::optional<bool>> answers;
  {
    const std::lock_guard<std::mutex> reading(search->guard);
    answers = search->answers;
  }
  if (finished) {
    naming->join();
  } else {
    naming->detach();
  }
  return answers;
}

}  // namespace os
