// Process trees on Windows, from one Toolhelp snapshot of the processes and their threads: each
// process's image, parent and whether it still runs, and each thread's processor times, which
// tell a thread that spins from one that waits. Windows names no wait channel.

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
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
  // Breadth first from the root. Windows reuses identifiers and keeps a parent's identifier
  // after the parent has gone, so a process only counts once.
  std::vector<listed_process> order{*root_entry};
  auto listed = [&](std::uint64_t id) {
    return std::any_of(order.begin(), order.end(),
                       [&](const listed_process& p) { return p.id == id; });
  };
  for (std::size_t next = 0; next < order.size(); ++next) {
    for (const listed_process& candidate : all) {
      if (candidate.parent == order[next].id && !listed(candidate.id)) order.push_back(candidate);
    }
  }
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
      if (owner == listed_one.id)
        process.threads.push_back({thread_id, thread_times(thread_id), {}});
    }
    tree.processes.push_back(std::move(process));
  }
  return tree;
}

}  // namespace os
