// The system random source on Windows: the system-preferred BCrypt generator.

#include <windows.h>
// Must follow windows.h.
#include <bcrypt.h>

#include <algorithm>

#include "os/random.h"

namespace os {

status fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < size) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(size - filled, 1u << 20));
    const NTSTATUS result =
        BCryptGenRandom(nullptr, bytes + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (result < 0) {
      return error{
          static_cast<int>(result), error_kind::other, "the system random source failed", {}};
    }
    filled += chunk;
  }
  return success();
}

}  // namespace os
