// Process trees on Windows, from one Toolhelp snapshot of the processes and their threads: each
// process's image, parent and whether it still runs; and of each thread the state and wait
// reason the system's process information gives, and its processor times, which tell a thread
// that spins from one that waits.

#include <windows.h>
// After windows.h, which they need.
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/process_tree.h"
#include "os/wide_text.h"

namespace os {

namespace {

/// A handle closed when its owner goes.
struct owned_handle {
  HANDLE handle;
  explicit owned_handle(HANDLE h) : handle(h) {}
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  ~owned_handle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  bool valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

std::uint64_t milliseconds_of(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return value.QuadPart / 10000;  // FILETIME counts 100 ns
}

/// "user 12 ms, kernel 3 ms", or what kept the times from being read.
std::string thread_times(DWORD thread_id) {
  owned_handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id));
  if (!thread.valid()) return "times not readable";
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread.handle, &created, &exited, &kernel, &user)) {
    return "times not readable";
  }
  return "user " + std::to_string(milliseconds_of(user)) + " ms, kernel " +
         std::to_string(milliseconds_of(kernel)) + " ms";
}

/// The image's full path and whether the process still runs; the snapshot's file name when the
/// process cannot be opened.
void describe_process(process_state& process, const std::wstring& file_name) {
  owned_handle opened(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.id)));
  std::wstring image = file_name;
  if (opened.valid()) {
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(opened.handle, 0, path, &size)) image.assign(path, size);
    DWORD code = 0;
    if (GetExitCodeProcess(opened.handle, &code)) {
      process.state = code == STILL_ACTIVE ? "running" : "exited, code " + std::to_string(code);
    }
  } else {
    process.state = "not open to queries";
  }
  process.command = {narrow_text(image)};
}

const char* thread_state_name(ULONG state) {
  static constexpr const char* names[] = {"initialized", "ready",   "running",    "standby",
                                          "terminated",  "waiting", "transition", "deferred ready"};
  return state < std::size(names) ? names[state] : nullptr;
}

const char* wait_reason_name(ULONG reason) {
  static constexpr const char* names[] = {
      "Executive",        "FreePage",         "PageIn",      "PoolAllocation",  "DelayExecution",
      "Suspended",        "UserRequest",      "WrExecutive", "WrFreePage",      "WrPageIn",
      "WrPoolAllocation", "WrDelayExecution", "WrSuspended", "WrUserRequest",   "WrEventPair",
      "WrQueue",          "WrLpcReceive",     "WrLpcReply",  "WrVirtualMemory", "WrPageOut",
      "WrRendezvous"};
  return reason < std::size(names) ? names[reason] : nullptr;
}

/// What the system's process information says of one thread.
struct scheduled_thread {
  std::string state;
  std::string wait_reason;  ///< only for a waiting thread
};

/// The state of every thread of the system by its identifier, from one query of the system's
/// process information; empty when the query fails.
std::vector<std::pair<DWORD, scheduled_thread>> every_thread_state() {
  std::vector<std::pair<DWORD, scheduled_thread>> states;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                                     static_cast<ULONG>(buffer.size()), &needed);
    if (status == static_cast<NTSTATUS>(0xC0000004L)) {  // the buffer is too small
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 65536));
      continue;
    }
    if (status < 0) return states;
    break;
  }
  for (std::size_t at = 0;;) {
    const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + at);
    // The threads follow their process's entry.
    const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
    for (ULONG i = 0; i < process->NumberOfThreads; ++i) {
      const SYSTEM_THREAD_INFORMATION& thread = threads[i];
      // 0, initialized, is a thread not yet started; it is also what a system that does not
      // tell the states (wine) gives every thread, so it says nothing.
      if (thread.ThreadState == 0) continue;
      scheduled_thread seen;
      const char* state = thread_state_name(thread.ThreadState);
      seen.state = state ? state : "state " + std::to_string(thread.ThreadState);
      if (thread.ThreadState == 5) {
        const char* reason = wait_reason_name(thread.WaitReason);
        seen.wait_reason = reason ? reason : "reason " + std::to_string(thread.WaitReason);
      }
      const auto id =
          static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(thread.ClientId.UniqueThread));
      states.emplace_back(id, std::move(seen));
    }
    if (process->NextEntryOffset == 0) return states;
    at += process->NextEntryOffset;
  }
}

/// A process of the snapshot as the tree's walk sees it.
struct listed_process {
  std::uint64_t id;
  std::uint64_t parent;
  std::wstring file_name;
};

}  // namespace

process_tree snapshot_process_tree(std::uint64_t root, std::size_t most_processes) {
  process_tree tree;
  owned_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return tree;

  std::vector<listed_process> all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.handle, &entry); more;
       more = Process32NextW(snapshot.handle, &entry)) {
    all.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  std::vector<std::pair<std::uint64_t, DWORD>> threads;  // owner, thread
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot.handle, &thread); more;
       more = Thread32Next(snapshot.handle, &thread)) {
    threads.emplace_back(thread.th32OwnerProcessID, thread.th32ThreadID);
  }

  const auto root_entry =
      std::find_if(all.begin(), all.end(), [&](const listed_process& p) { return p.id == root; });
  if (root_entry == all.end()) return tree;
  const std::vector<std::pair<DWORD, scheduled_thread>> scheduled = every_thread_state();
  // Windows reuses identifiers and keeps a parent's identifier after the parent has gone: the
  // walk lists each process once. It has no process groups.
  std::vector<walked_process> walked;
  walked.reserve(all.size());
  for (const listed_process& process : all) walked.push_back({process.id, process.parent, 0});
  const auto root_index = static_cast<std::size_t>(root_entry - all.begin());
  std::vector<listed_process> order;
  for (std::size_t index : tree_walk_order(walked, root_index)) order.push_back(all[index]);
  for (const listed_process& listed_one : order) {
    if (tree.processes.size() == most_processes) {
      ++tree.more;
      continue;
    }
    process_state process;
    process.id = listed_one.id;
    process.parent_id = listed_one.parent;
    describe_process(process, listed_one.file_name);
    for (const auto& [owner, thread_id] : threads) {
      if (owner != listed_one.id) continue;
      thread_state one{thread_id, thread_times(thread_id), {}};
      for (const auto& [id, seen] : scheduled) {
        if (id != thread_id) continue;
        one.state = seen.state + ", " + one.state;
        one.wait_channel = seen.wait_reason;
      }
      process.threads.push_back(std::move(one));
    }
    tree.processes.push_back(std::move(process));
  }
  return tree;
}

}  // namespace os
