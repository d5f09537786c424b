/*
 * Splits the process's wide command line and converts the arguments to UTF-8, stopping at the
 * first that will not convert. The three public functions share one loop and differ only in
 * whether it starts at 0 or 1.
 */
#include <windows.h>
// Must follow windows.h.
#include <shellapi.h>

#include "os/arguments.h"
#include "os/wide_text.h"

namespace os {

namespace {

basic_result<std::vector<std::string>, invalid_argument_text> arguments_from(int first) {
  int count = 0;
  // The result is one block holding both the pointers and the strings, so LocalFree must wait
  // until the last wide[i] is converted or given up on.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>{};
  std::vector<std::string> arguments;
  for (int i = first; i < count; ++i) {
    auto argument = narrow_text_strictly(wide[i]);
    if (!argument) {
      LocalFree(wide);
      return invalid_argument_text{static_cast<std::size_t>(i)};
    }
    arguments.push_back(std::move(*argument));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace

basic_result<std::vector<std::string>, invalid_argument_text> process_arguments(int, char**) {
  return arguments_from(0);
}

basic_result<std::vector<std::string>, invalid_argument_text> arguments_after_program_name(int,
                                                                                           char**) {
  return arguments_from(1);
}

basic_result<std::vector<std::string>, invalid_argument_text> argument_bytes_after_program_name(
    int, char**) {
  return arguments_from(1);
}

}  // namespace os
