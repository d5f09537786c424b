#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "os/arguments.h"

namespace os {
namespace {

// UTF-16 to UTF-8; false when the text holds an unpaired surrogate.
bool to_utf8(const wchar_t* text, std::string& out) {
  out.clear();
  for (const wchar_t* p = text; *p; ++p) {
    std::uint32_t c = static_cast<std::uint16_t>(*p);
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::uint32_t next = static_cast<std::uint16_t>(p[1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++p;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

}  // namespace

basic_result<std::vector<std::string>, invalid_argument_text> process_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>{};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument;
    if (!to_utf8(wide[i], argument)) {
      LocalFree(wide);
      return invalid_argument_text{static_cast<std::size_t>(i)};
    }
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace os
