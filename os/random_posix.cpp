// The system random source on Linux: getrandom.

#include <sys/random.h>

#include <cerrno>

#include "os/random.h"
#include "os/retry_posix.h"

namespace os {

status fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t filled = 0;
  // getrandom may hand back fewer bytes than asked, so each pass requests only the rest, past what
  // is filled; a size of 0 succeeds without a call.
  while (filled < size) {
    const ssize_t count =
        retry_on_interrupt([&] { return getrandom(bytes + filled, size - filled, 0); });
    if (count < 0) return last_error();
    filled += static_cast<std::size_t>(count);
  }
  return success();
}

}  // namespace os
