// Child processes on Windows: CreateProcessW with an explicit list of inherited handles.
// Pipe ends are created non-inheritable; only the child's three ends are made inheritable and
// named in PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so a child never receives the pipe ends of a
// child that another thread is starting at the same moment.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>

#include "os/children.h"
#include "os/command_line_quoting.h"
#include "os/file_handle_win32.h"
#include "os/filesystem.h"
#include "os/output_holders_win32.h"
#include "os/process.h"
#include "os/running_command_line_win32.h"
#include "os/wide_text.h"

namespace os {

namespace {

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t native_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Room in each pipe; larger than the default so that big outputs take fewer round trips.
constexpr DWORD pipe_buffer_size = 64 * 1024;

std::wstring command_line_for(const child_spec& spec) {
  // The program name is split by simpler rules (no escapes): quoting it whole is enough.
  std::wstring line = L"\"" + widen_text(spec.program) + L"\"";
  for (const auto& argument : spec.arguments) {
    line += L' ';
    line += widen_text(windows_quoted_argument(argument));
  }
  return line;
}

std::wstring_view name_of(std::wstring_view entry) {
  // Hidden per-drive variables ("=C:=C:\x") begin with '='.
  const auto equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

// The inherited environment with the overrides applied, as a sorted UTF-16 block.
// Inherited entries are passed on unchanged unless an override names them.
std::wstring environment_block_for(const child_spec& spec) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0';) {
      const std::wstring_view text(entry);
      entry += text.size() + 1;
      // A name with an unpaired surrogate cannot be the name of an override, which is text.
      const auto name = narrow_text_strictly(name_of(text));
      if (!name || !is_overridden(*name, spec.environment_overrides)) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& change : overrides_in_effect(spec.environment_overrides)) {
    entries.push_back(widen_text(change.name) + L"=" + widen_text(change.value));
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto name_a = name_of(a), name_b = name_of(b);
        return CompareStringOrdinal(name_a.data(), static_cast<int>(name_a.size()), name_b.data(),
                                    static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A pipe whose ends are not inheritable.
status make_pipe(pipe_end& read_end, pipe_end& write_end) {
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, pipe_buffer_size)) return last_error();
  read_end = pipe_end(native_of(reading));
  write_end = pipe_end(native_of(writing));
  return success();
}

// A pipe for an output of a child, neither end inheritable: its read end, the suite's, is opened
// for overlapped reads, so that a read can give up after a while (pipe_end::read_within), which
// an anonymous pipe's cannot; its write end, the child's, is an ordinary one. `pipe_name` is its
// own name, without the folder of pipes.
status make_output_pipe(pipe_end& read_end, pipe_end& write_end, std::wstring& pipe_name) {
  static std::atomic<unsigned long> made{0};
  pipe_name = L"intake-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(made.fetch_add(1));
  const std::wstring name = L"\\\\.\\pipe\\" + pipe_name;
  const HANDLE reading = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      pipe_buffer_size, 0, nullptr);
  if (reading == INVALID_HANDLE_VALUE) return last_error();
  const HANDLE writing = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writing == INVALID_HANDLE_VALUE) {
    const status failed = last_error();
    CloseHandle(reading);
    return failed;
  }
  read_end = pipe_end(native_of(reading));
  write_end = pipe_end(native_of(writing));
  return success();
}

// Waits for one read on `handle` within `patience` (INFINITE: for as long as it takes), through
// an OVERLAPPED of its own, which works on an overlapped handle and an ordinary one alike. A
// read that is still pending then is cancelled and waited out, so that nothing writes into
// `out` once this returns. Nothing read within the patience is no value; the end of the stream
// (the writer has gone) is 0.
result<std::optional<std::size_t>> read_waiting(HANDLE handle, void* out, std::size_t size,
                                                DWORD patience) {
  const HANDLE made_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (made_event == nullptr) return last_error();
  const file_handle event(made_event);
  OVERLAPPED reading{};
  reading.hEvent = event.handle;
  DWORD count = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle, out, asked, &count, &reading)) {
    const DWORD failed = GetLastError();
    // The writer closing its end is the end of the stream.
    if (failed == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
    if (failed != ERROR_IO_PENDING) return last_error();
    if (WaitForSingleObject(event.handle, patience) == WAIT_TIMEOUT) CancelIoEx(handle, &reading);
    if (!GetOverlappedResult(handle, &reading, &count, TRUE)) {
      const DWORD ended = GetLastError();
      if (ended == ERROR_OPERATION_ABORTED) return std::optional<std::size_t>();
      if (ended == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
      return last_error();
    }
  }
  return std::optional<std::size_t>(count);
}

// The attribute list naming exactly the handles a child inherits.
struct inherited_handles {
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  HANDLE handles[3] = {};

  status prepare(HANDLE input, HANDLE output, HANDLE error_output) {
    handles[0] = input;
    handles[1] = output;
    handles[2] = error_output;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size)) return last_error();
    list = candidate;
    const std::size_t count = handles[1] == handles[2] ? (handles[0] == handles[1] ? 1 : 2) : 3;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return success();
  }
  inherited_handles() = default;
  inherited_handles(const inherited_handles&) = delete;
  inherited_handles& operator=(const inherited_handles&) = delete;
  ~inherited_handles() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
};

// Starts a child on the given three handles; returns its process handle.
// A job of the launch's own inside the job of every child, so that ending the launch ends what
// it started too; null where jobs do not nest (then the launch's end reaches the child alone).
HANDLE launch_job_for(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  if (!AssignProcessToJobObject(job, process)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

/// A created child and its launch's own job (null when there is none).
struct created_child {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
};

result<created_child> create_child(const child_spec& spec, HANDLE input, HANDLE output,
                                   HANDLE error_output) {
  for (HANDLE handle : {input, output, error_output}) {
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return last_error();
    }
  }
  inherited_handles inherited;
  if (auto prepared = inherited.prepare(input, output, error_output); !prepared) {
    return prepared.failure();
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error_output;
  startup.lpAttributeList = inherited.list;

  std::wstring line = command_line_for(spec);
  std::wstring environment = environment_block_for(spec);
  // A program given by its path is started from exactly that file: with the application
  // name set, no search order applies. A bare name (a launcher) is searched for as usual.
  const std::wstring application = widen_text(spec.program);
  const bool exact_file = is_absolute_path(spec.program);
  // The child starts suspended and runs only once it is in the job of the suite's children,
  // so nothing it starts can escape the job.
  child_start_permit permit;
  if (!permit) return child_start_permit::refusal();
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(exact_file ? application.c_str() : nullptr, line.data(), nullptr, nullptr,
                      TRUE,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                      environment.data(), nullptr, &startup.StartupInfo, &created)) {
    error e = last_error();
    e.path = spec.program;
    return e;
  }
  if (auto joined = permit.record(native_of(created.hProcess)); !joined) {
    TerminateProcess(created.hProcess, 1);
    WaitForSingleObject(created.hProcess, INFINITE);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    error e = joined.failure();
    e.path = spec.program;
    return e;
  }
  const HANDLE job = launch_job_for(created.hProcess);
  ResumeThread(created.hThread);
  CloseHandle(created.hThread);
  return created_child{created.hProcess, job};
}

// Under wine, CreateProcessW now and then fails with ERROR_INTERNAL_ERROR (1359). Wine gives it
// when the new process ended during its start-up, before any of the program's own code ran,
// without telling the server an exit code. Nothing in the request is wrong, so the launch is
// made again, a bounded number of times, on the same three handles.
constexpr int start_attempts = 3;

result<created_child> create_child_retrying(const child_spec& spec, HANDLE input, HANDLE output,
                                            HANDLE error_output) {
  for (int attempt = 1;; ++attempt) {
    auto process = create_child(spec, input, output, error_output);
    if (process || attempt == start_attempts ||
        static_cast<DWORD>(process.failure().code) != ERROR_INTERNAL_ERROR) {
      return process;
    }
  }
}

result<exit_status> wait_for(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return last_error();
  exit_status ended;
  ended.code = code;
  return ended;
}

// How long the look at which leftovers hold an output may take, at most.
constexpr DWORD holder_patience = 1000;

// The processes of a launch's job still running once its tool has ended: each one's pid, its
// command line (its program's path where the line cannot be read) and whether it holds one of
// the pipes named `output_pipes`, the tool's outputs (where the system tells).
std::vector<leftover_process> leftovers_in(HANDLE job,
                                           const std::vector<std::string>& output_pipes) {
  constexpr DWORD most_listed = 64;
  std::vector<char> storage(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                            most_listed * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
  list->NumberOfAssignedProcesses = most_listed;
  std::vector<leftover_process> found;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(storage.size()), nullptr) &&
      GetLastError() != ERROR_MORE_DATA) {
    return found;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    leftover_process left;
    left.id = static_cast<std::uint64_t>(list->ProcessIdList[i]);
    const auto id = static_cast<DWORD>(left.id);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ |
                                     PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                                 FALSE, id);
    if (process == nullptr) {
      process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    }
    if (process != nullptr) {
      const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      if (const auto line = running_command_line(process); line && !line->empty()) {
        left.command = narrow_text(*line);
      } else {
        wchar_t image[1024];
        DWORD size = static_cast<DWORD>(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &size)) {
          left.command = narrow_text(std::wstring_view(image, size));
        }
      }
      CloseHandle(process);
      if (!running) continue;
    }
    found.push_back(std::move(left));
  }
  if (found.empty()) return found;
  std::vector<DWORD> ids;
  for (const leftover_process& left : found) ids.push_back(static_cast<DWORD>(left.id));
  std::vector<std::wstring> names;
  for (const std::string& name : output_pipes) names.push_back(widen_text(name));
  const std::vector<std::optional<bool>> holds = holders_of_pipes(ids, names, holder_patience);
  for (std::size_t i = 0; i < found.size(); ++i) found[i].holds_output = holds[i];
  return found;
}

// Ends what is left in a launch's job and waits, a bounded time, until it is empty.
void end_job_members(HANDLE job) {
  (void)TerminateJobObject(job, 1);
  for (int look = 0; look < 500; ++look) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) ||
        accounting.ActiveProcesses == 0) {
      return;
    }
    Sleep(2);
  }
}

}  // namespace

void pipe_end::close() {
  if (native_ != invalid) {
    CloseHandle(handle_of(native_));
    native_ = invalid;
  }
}

result<std::size_t> pipe_end::read(void* out, std::size_t size) {
  auto count = read_waiting(handle_of(native_), out, size, INFINITE);
  if (!count) return count.failure();
  return **count;
}

result<std::optional<std::size_t>> pipe_end::read_within(void* out, std::size_t size,
                                                         std::chrono::milliseconds patience) {
  const auto millis = std::clamp<std::chrono::milliseconds::rep>(patience.count(), 0, INFINITE - 1);
  return read_waiting(handle_of(native_), out, size, static_cast<DWORD>(millis));
}

status pipe_end::write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
    DWORD count = 0;
    if (!WriteFile(handle_of(native_), bytes + written, chunk, &count, nullptr)) {
      return last_error();
    }
    written += count;
  }
  return success();
}

result<child_process> child_process::start(const child_spec& spec) {
  pipe_end child_input, parent_input, parent_output, child_output, parent_error, child_error;
  if (auto made = make_pipe(child_input, parent_input); !made) return made.failure();
  std::wstring output_name, error_name;
  if (auto made = make_output_pipe(parent_output, child_output, output_name); !made) {
    return made.failure();
  }
  if (auto made = make_output_pipe(parent_error, child_error, error_name); !made) {
    return made.failure();
  }

  // The child's ends are inheritable from just before the child is created until they are
  // closed here. The handle list already keeps another child from receiving them; starting one
  // child at a time also keeps them apart where the list is not honoured (as under wine).
  static std::mutex one_start_at_a_time;
  std::unique_lock<std::mutex> starting(one_start_at_a_time);
  auto process =
      create_child_retrying(spec, handle_of(child_input.native_), handle_of(child_output.native_),
                            handle_of(child_error.native_));
  child_input.close();
  child_output.close();
  child_error.close();
  starting.unlock();
  if (!process) return process.failure();

  child_process child;
  child.native_ = native_of(process->process);
  if (process->job != nullptr) child.group_ = native_of(process->job);
  child.stdin_ = std::move(parent_input);
  child.stdout_ = std::move(parent_output);
  child.stderr_ = std::move(parent_error);
  child.output_pipe_names_ = {narrow_text(output_name), narrow_text(error_name)};
  return child;
}

void child_process::release() noexcept {
  // Closing our ends first lets a child that waits for input, or writes output, come to an end.
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (native_ != -1) {
    if (!waited_) (void)wait_for(handle_of(native_));
    CloseHandle(handle_of(native_));
  }
  if (group_ != -1) CloseHandle(handle_of(group_));
  native_ = -1;
  group_ = -1;
}

result<exit_status> child_process::wait() {
  auto ended = wait_for(handle_of(native_));
  if (!ended) return ended;
  waited_ = true;
  // What the child left running in its job is listed, then ended.
  if (group_ != -1) {
    leftovers_ = leftovers_in(handle_of(group_), output_pipe_names_);
    if (!leftovers_.empty()) end_job_members(handle_of(group_));
  }
  return ended;
}

result<std::optional<exit_status>> child_process::try_wait() {
  const DWORD state = WaitForSingleObject(handle_of(native_), 0);
  if (state == WAIT_TIMEOUT) return std::optional<exit_status>();
  if (state != WAIT_OBJECT_0) return last_error();
  auto ended = wait();
  if (!ended) return ended.failure();
  return std::optional<exit_status>(*ended);
}

std::uint64_t child_process::id() const { return GetProcessId(handle_of(native_)); }

void child_process::end_with_what_it_started() {
  if (group_ != -1) (void)TerminateJobObject(handle_of(group_), 1);
  if (native_ != -1) end_recorded_child(native_);
}

std::string signal_name(int) { return ""; }

void child_process::terminate() {
  if (native_ != -1 && !waited_) (void)TerminateProcess(handle_of(native_), 1);
}

}  // namespace os
