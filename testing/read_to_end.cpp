// Reading a stream whole in large pieces.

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

}  // namespace intake_testing
