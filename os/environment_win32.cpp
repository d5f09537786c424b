// The process environment on Windows: UTF-16 variables, returned as UTF-8 when they are valid.

#include <windows.h>

#include "os/environment.h"
#include "os/wide_text.h"

namespace os {

namespace {

// The value of a variable as the system holds it; nothing when it is unset.
std::optional<std::wstring> wide_variable(std::string_view name) {
  const std::wstring key = widen_text(name);
  DWORD capacity = 256;
  std::wstring value;
  for (;;) {
    value.assign(capacity, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), capacity);
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < capacity) {
      value.resize(length);
      return value;
    }
    capacity = length;
  }
}

}  // namespace

std::optional<std::string> get_variable(std::string_view name) {
  const auto value = wide_variable(name);
  if (!value) return std::nullopt;
  auto text = narrow_text_strictly(*value);
  if (!text) return std::nullopt;  // not valid text: taken as unset
  return std::move(*text);
}

path_setting get_path_variable(std::string_view name) {
  const auto value = wide_variable(name);
  if (!value) return {};
  auto text = narrow_text_strictly(*value);
  if (!text) return {path_setting_kind::not_a_path, {}};
  return {path_setting_kind::path, std::move(*text)};
}

std::vector<environment_variable> variables() {
  std::vector<environment_variable> found;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return found;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // Hidden per-drive variables ("=C:=C:\x") begin with '=': their name runs to the second one.
    const auto equals = text.find(L'=', 1);
    if (equals == std::wstring_view::npos) continue;
    auto name = narrow_text_strictly(text.substr(0, equals));
    auto value = narrow_text_strictly(text.substr(equals + 1));
    if (name && value) found.push_back({std::move(*name), std::move(*value)});
  }
  FreeEnvironmentStringsW(block);
  return found;
}

bool same_variable_name(std::string_view a, std::string_view b) {
  const std::wstring wide_a = widen_text(a), wide_b = widen_text(b);
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace os
