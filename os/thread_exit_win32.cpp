// Work for the end of a thread on Windows: the mingw-w64 C++ runtime's thread-exit
// registration, which also serves threads made with the native thread call.

#include <cxxabi.h>

#include "os/thread_exit.h"

// The handle of this module, which the registration names as the owner of the cleanup.
extern "C" void* __dso_handle;

namespace os {

bool run_at_thread_exit(void (*cleanup)(void*), void* argument) {
  return __cxxabiv1::__cxa_thread_atexit(cleanup, argument, &__dso_handle) == 0;
}

}  // namespace os
