// The console facility on Windows: console mode, pseudo-terminal pipes and text attributes.

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "os/console.h"
#include "os/wide_text.h"

namespace os {

const bool colours_through_console_attributes = true;

namespace {

/// The name of the pipe behind a handle, or nothing when it has none.
std::optional<std::string> pipe_name(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
  // FILE_NAME_INFO: a length in bytes, then the name in UTF-16 without a terminator.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size())))
    return std::nullopt;
  FILE_NAME_INFO info;
  std::memcpy(&info, buffer.data(), sizeof info);
  const std::size_t units = info.FileNameLength / sizeof(WCHAR);
  if (units > MAX_PATH) return std::nullopt;
  std::wstring name(units, L'\0');
  std::memcpy(name.data(), buffer.data() + offsetof(FILE_NAME_INFO, FileName),
              units * sizeof(WCHAR));
  return narrow_text(name);
}

}  // namespace

bool standard_output_is_terminal() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  const std::optional<std::string> name = pipe_name(handle);
  return name && is_pseudo_terminal_pipe_name(*name);
}

std::optional<std::uint16_t> standard_output_text_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes);
}

bool set_standard_output_text_attributes(std::uint16_t attributes) {
  return SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes) != 0;
}

}  // namespace os
