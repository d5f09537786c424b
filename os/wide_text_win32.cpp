// UTF-8 / UTF-16 conversion through the system's converters.

#include <windows.h>

#include "os/wide_text.h"

namespace os {

std::wstring widen_text(std::string_view text) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without a buffer the call only measures. The size is explicit, so no terminator is counted:
  // the two bytes of U+00E9 give a length of 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

namespace {

result<std::string> narrow_with(std::wstring_view text, DWORD flags) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  // The error must be read before another system call can replace it.
  if (length <= 0) return last_error();
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string narrow_text(std::wstring_view text) {
  auto narrow = narrow_with(text, 0);
  return narrow ? std::move(*narrow) : std::string();
}

result<std::string> narrow_text_strictly(std::wstring_view text) {
  return narrow_with(text, WC_ERR_INVALID_CHARS);
}

std::wstring long_path_form(std::string_view path) {
  std::wstring wide = widen_text(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.starts_with(L"\\\\?\\")) return wide;
  // This count includes the terminator, while the length from the second call does not, so a
  // result that fitted is below `needed`.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed != 0) {
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length != 0 && length < needed) wide.assign(full.data(), length);
  }
  // The two leading backslashes are dropped before the prefix goes on: \\server\share becomes
  // \\?\UNC\server\share.
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

}  // namespace os
