// Recorded children on Windows: one job object holds them all. It ends its members when its
// last handle closes, so children end with the process however the process ends.

#include <windows.h>

#include "os/children.h"

namespace os {

namespace {

/// The job that holds every child, made at the first start, or why the system would not make
/// it (then no child may start: one outside the job would outlive a suite killed outright).
struct children_job_or_failure {
  HANDLE job = nullptr;
  DWORD failure = 0;
};

const children_job_or_failure& children_job_made() {
  static const children_job_or_failure made = [] {
    children_job_or_failure result;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
      result.failure = GetLastError();
      return result;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      result.failure = GetLastError();
      CloseHandle(job);
      return result;
    }
    result.job = job;
    return result;
  }();
  return made;
}

// The job; null when the system would not make one.
HANDLE children_job() { return children_job_made().job; }

bool job_is_empty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return true;
  }
  return accounting.ActiveProcesses == 0;
}

}  // namespace

status record_child(std::intptr_t native, std::intptr_t) {
  const auto& made = children_job_made();
  if (made.job == nullptr) return error_from_code(static_cast<int>(made.failure));
  const HANDLE job = made.job;
  if (!AssignProcessToJobObject(job, reinterpret_cast<HANDLE>(native))) return last_error();
  return success();
}

void forget_child(std::intptr_t) {}

void end_recorded_child(std::intptr_t native) {
  // The handle stays open until the child_process lets go of it, so it names this child.
  (void)TerminateProcess(reinterpret_cast<HANDLE>(native), 1);
}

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
