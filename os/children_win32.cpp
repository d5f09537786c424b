// Recorded children on Windows: one job object holds them all. It ends its members when its
// last handle closes, so children end with the process however the process ends.

#include <windows.h>

#include "os/children.h"

namespace os {

namespace {

// The job, made at the first start; null when the system would not make one.
HANDLE children_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE{nullptr};
    }
    return made;
  }();
  return job;
}

bool job_is_empty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return true;
  }
  return accounting.ActiveProcesses == 0;
}

}  // namespace

status record_child(std::intptr_t native) {
  const HANDLE job = children_job();
  if (job == nullptr) return last_error();
  if (!AssignProcessToJobObject(job, reinterpret_cast<HANDLE>(native))) return last_error();
  return success();
}

void forget_child(std::intptr_t) {}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

bool process_is_running(std::uint64_t process_id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void end_recorded_children(std::chrono::milliseconds grace) {
  const HANDLE job = children_job();
  if (job == nullptr) return;
  TerminateJobObject(job, 1);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!job_is_empty(job) && std::chrono::steady_clock::now() < deadline) {
    Sleep(2);
  }
}

}  // namespace os
