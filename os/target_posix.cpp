// The build target on POSIX systems: the triple comes from the compiler the build used
// (os/CMakeLists.txt).

#include "os/target.h"

#ifndef INTAKE_TARGET_TRIPLE
#error "INTAKE_TARGET_TRIPLE names the build's target triple"
#endif

namespace os {

std::string_view target_triple() { return INTAKE_TARGET_TRIPLE; }

std::string_view executable_suffix() { return ""; }

}  // namespace os
