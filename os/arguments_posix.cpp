#include "os/arguments.h"
#include "os/utf8.h"

namespace os {

basic_result<std::vector<std::string>, invalid_argument_text> process_arguments(int argc,
                                                                                char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    if (!is_valid_utf8(argument)) return invalid_argument_text{static_cast<std::size_t>(i)};
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace os
