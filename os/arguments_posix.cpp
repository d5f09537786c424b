/*
 * Copies argv into owned strings. The two text forms share one loop that stops at the first
 * argument that is not valid UTF-8; the byte form has its own loop without that check.
 */
#include "os/arguments.h"
#include "os/utf8.h"

namespace os {

namespace {

basic_result<std::vector<std::string>, invalid_argument_text> arguments_from(int first, int argc,
                                                                             char** argv) {
  std::vector<std::string> arguments;
  for (int i = first; i < argc; ++i) {
    // A null entry becomes an empty string, since std::string must not be built from a null
    // pointer.
    std::string argument = argv[i] ? argv[i] : "";
    // The index counts from argv[0] whatever `first` is: with `first` 1, a bad argv[1] is reported
    // as 1, not 0.
    if (!is_valid_utf8(argument)) return invalid_argument_text{static_cast<std::size_t>(i)};
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

basic_result<std::vector<std::string>, invalid_argument_text> process_arguments(int argc,
                                                                                char** argv) {
  return arguments_from(0, argc, argv);
}

basic_result<std::vector<std::string>, invalid_argument_text> arguments_after_program_name(
    int argc, char** argv) {
  return arguments_from(1, argc, argv);
}

basic_result<std::vector<std::string>, invalid_argument_text> argument_bytes_after_program_name(
    int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return arguments;
}

}  // namespace os
