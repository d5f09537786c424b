// Reading a stream whole in large pieces, or up to a marker.

#include "testing/read_to_end.h"

#include <vector>

namespace intake_testing {

std::string read_to_end(os::pipe_end& stream) {
  std::string bytes;
  std::vector<char> piece(64 * 1024);
  for (;;) {
    auto count = stream.read(piece.data(), piece.size());
    if (!count || *count == 0) return bytes;
    bytes.append(piece.data(), *count);
  }
}

bool read_until(os::pipe_end& stream, std::string_view marker, std::string& seen) {
  char buffer[4096];
  while (seen.find(marker) == std::string::npos) {
    auto count = stream.read(buffer, sizeof buffer);
    if (!count || *count == 0) return false;
    seen.append(buffer, *count);
  }
  return true;
}

}  // namespace intake_testing
