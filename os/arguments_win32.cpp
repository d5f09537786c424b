#include <windows.h>
// Must follow windows.h.
#include <shellapi.h>

#include "os/arguments.h"
#include "os/wide_text.h"

namespace os {

std::vector<std::string> process_arguments(int, char**, std::optional<std::size_t>& invalid_index) {
  invalid_index.reset();
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    auto argument = narrow_text_strictly(wide[i]);
    if (!argument) {
      invalid_index = static_cast<std::size_t>(i);
      arguments.clear();
      break;
    }
    arguments.push_back(std::move(*argument));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace os
