#include "os/arguments.h"
#include "os/utf8.h"

namespace os {

std::vector<std::string> process_arguments(int argc, char** argv,
                                           std::optional<std::size_t>& invalid_index) {
  invalid_index.reset();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    if (!is_valid_utf8(argument)) {
      invalid_index = static_cast<std::size_t>(i);
      return {};
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace os
