// Finding the kept homes in the suite's output.

#include "testing/kept_folders.h"

#include <string_view>

namespace intake_testing {

std::vector<std::string> kept_folders(const std::string& output) {
  std::vector<std::string> folders;
  constexpr std::string_view marker = "home kept: ";
  for (std::size_t at = output.find(marker); at != std::string::npos;
       at = output.find(marker, at)) {
    at += marker.size();
    std::size_t end = output.find('\n', at);
    // A Windows console report may end its lines with a carriage return.
    if (end != std::string::npos && end > at && output[end - 1] == '\r') --end;
    folders.push_back(output.substr(at, end - at));
  }
  return folders;
}

}  // namespace intake_testing
