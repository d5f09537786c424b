// Fuzzes the project's UTF-8 reading against an independent check: the validity check, the
// lossy decoding of the reports, and the debug quoting of failure messages that reads the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "os/debug_quote.h"
#include "os/utf8.h"
#include "testing/utf8_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = intake_testing::is_utf8(bytes);
  fuzz::require(os::is_valid_utf8(bytes) == valid, "is_valid_utf8 disagrees with the check");

  const std::string decoded = os::decode_utf8_lossy(bytes);
  fuzz::require(intake_testing::is_utf8(decoded), "the lossy decoder wrote invalid UTF-8");
  fuzz::require(valid == (decoded == bytes), "the lossy decoder changed valid text");
  fuzz::require(decoded.size() <= 3 * bytes.size(), "the lossy decoder grew past 3 per byte");
  fuzz::require(os::decode_utf8_lossy(decoded) == decoded, "decoding twice changed it");

  // The debug quoting reads characters as the lossy decoding does, so it cannot tell bytes from
  // their lossy form.
  const std::string quoted = os::debug_quote(bytes);
  fuzz::require(quoted == os::debug_quote(decoded), "the quoting told bytes from their lossy form");
  fuzz::require(intake_testing::is_utf8(quoted), "the quoted form is not UTF-8");
  for (const char c : quoted)
    fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                  "a control character in the quoted form");
  fuzz::require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
                "the quoted form is not quoted");
  return 0;
}
