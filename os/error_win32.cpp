// Operating-system failures from GetLastError() values.

#include <windows.h>

#include "os/error.h"
#include "os/wide_text.h"

namespace os {

namespace {

// Builds an error from a Windows code: kind_of picks the portable kind and system_text fetches the
// system's wording as UTF-8. last_error has to run straight after the failed call, since a later
// system call may replace the thread's code. Shortages of memory, threads or system resources are
// classed as would_block.
error_kind kind_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
      return error_kind::not_found;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return error_kind::already_exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return error_kind::permission_denied;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      return error_kind::broken_pipe;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_EXE_FORMAT:
      return error_kind::invalid_input;
    case ERROR_OPERATION_ABORTED:
      return error_kind::interrupted;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NO_SYSTEM_RESOURCES:
      return error_kind::would_block;
    default:
      return error_kind::other;
  }
}

// The system's text for a code, without the trailing line end FormatMessage adds.
std::string system_text(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function allocates the text and stores its address through the cast
  // pointer; the buffer must be released with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    // Written just as error_text searches for it, so code 1234 is not appended a second time.
    return "Unknown error (os error " + std::to_string(code) + ")";
  }
  std::wstring wide(text, length);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.pop_back();
  }
  return narrow_text(wide);
}

}  // namespace

error error_from_code(int code) {
  // The cast restores the unsigned value that last_error narrowed to int.
  const auto raw = static_cast<DWORD>(code);
  error e;
  e.code = code;
  e.kind = kind_of(raw);
  e.message = system_text(raw);
  return e;
}

error last_error() { return error_from_code(static_cast<int>(GetLastError())); }

}  // namespace os
