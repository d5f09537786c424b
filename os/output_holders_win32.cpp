// Which processes hold a launch's output pipes. Each process's handles are copied into this
// process one handle value after another (they are multiples of 4), up to as many as the
// system counts for it, or, where it gives no count (wine), up to a long run of values that
// hold none; of the copies, the files that can write are named, and a name that is one of the
// pipes' answers yes. The system's list of every process's handles is not asked for: under wine,
// taking it while processes end can bring its server down.
//
// A name query on a handle opened for synchronous I/O waits while I/O on it is pending (a
// leftover blocked in a write, say), so the look is made on a thread of its own, which the
// caller waits for a bounded time. A query still blocked then is left to end by itself, as it
// does once the leftover has been ended and its I/O cancelled with it.

#include "os/output_holders_win32.h"

// After windows.h, which it needs.
#include <winternl.h>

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

// Where the system gives no count of a process's handles, the look ends after this many values
// in a row that hold none. Handles take the lowest free values, and an inherited one keeps its
// value, so that a process's values run with gaps no longer than its parent's.
constexpr unsigned longest_uncounted_gap = 1024;
// The values looked at end here in any case: a count that the process outruns while it is
// looked at does not keep the look going.
constexpr ULONG_PTR highest_value = ULONG_PTR{4} << 24;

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

/// Whether `handle` is a file's (a pipe's among them) that can write. Neither query waits for
/// the file: they read what the handle and its object's header say.
bool is_file_that_writes(HANDLE handle, std::vector<ULONG_PTR>& room) {
  PUBLIC_OBJECT_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, &length) < 0 ||
      (basic.GrantedAccess & FILE_WRITE_DATA) == 0) {
    return false;
  }
  if (NtQueryObject(handle, ObjectTypeInformation, room.data(),
                    static_cast<ULONG>(room.size() * sizeof(ULONG_PTR)), &length) < 0) {
    return false;
  }
  const auto* type = reinterpret_cast<const UNICODE_STRING*>(room.data());
  if (type->Buffer == nullptr) return false;
  return std::wstring_view(type->Buffer, type->Length / sizeof(wchar_t)) == L"File";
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

/// What the looking thread and its caller share: what to look for, and the answers as they
/// come.
struct holder_search {
  std::vector<std::wstring> pipe_names;
  std::vector<DWORD> processes;
  file_handle done{INVALID_HANDLE_VALUE};  ///< set once every answer is in
  std::mutex guard;
  std::vector<std::optional<bool>> answers;  ///< under guard

  /// Answers for each process in turn, then sets `done`.
  void run() {
    std::vector<ULONG_PTR> room(name_room_words);
    for (std::size_t i = 0; i < processes.size(); ++i) {
      const std::optional<bool> holds = look_at(processes[i], room);
      const std::lock_guard<std::mutex> answering(guard);
      answers[i] = holds;
    }
    SetEvent(done.handle);
  }

  /// Whether `process` holds one of the pipes through one of its handles.
  std::optional<bool> look_at(DWORD process, std::vector<ULONG_PTR>& room) const {
    const HANDLE opened =
        OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (opened == nullptr) return std::nullopt;
    const file_handle owner(opened);
    DWORD count = 0;
    if (!GetProcessHandleCount(owner.handle, &count)) count = 0;
    DWORD seen = 0;
    unsigned gap = 0;  // values in a row that held no handle
    bool unsure = false;
    for (ULONG_PTR value = 4; value <= highest_value; value += 4) {
      if (count != 0 ? seen >= count : gap >= longest_uncounted_gap) break;
      HANDLE copy = nullptr;
      if (!DuplicateHandle(owner.handle, reinterpret_cast<HANDLE>(value), GetCurrentProcess(),
                           &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        // A handle that cannot be copied still counts; a pipe's can always be.
        if (GetLastError() == ERROR_INVALID_HANDLE) {
          ++gap;
        } else {
          ++seen;
          gap = 0;
        }
        continue;
      }
      ++seen;
      gap = 0;
      const file_handle copied(copy);
      if (!is_file_that_writes(copied.handle, room)) continue;
      const std::optional<std::wstring> name = object_name(copied.handle, room);
      if (!name) {
        unsure = true;
        continue;
      }
      for (const std::wstring& pipe : pipe_names) {
        if (names_the_pipe(*name, pipe)) return true;
      }
    }
    // Of a counted process, every handle has to have been seen.
    if (unsure || (count != 0 && seen < count)) return std::nullopt;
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
  search->processes = processes;
  search->answers.resize(processes.size());

  auto looking = native_thread::start("pipe holders", 0, [search] { search->run(); });
  if (!looking) return untold;
  const bool finished = WaitForSingleObject(search->done.handle, patience) == WAIT_OBJECT_0;
  std::vector<std::optional<bool>> answers;
  {
    const std::lock_guard<std::mutex> reading(search->guard);
    answers = search->answers;
  }
  if (finished) {
    looking->join();
  } else {
    looking->detach();
  }
  return answers;
}

}  // namespace os
