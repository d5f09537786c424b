// The build target on Linux.

#include "os/target.h"

namespace os {

std::string_view target_triple() { return "x86_64-unknown-linux-gnu"; }

std::string_view executable_suffix() { return ""; }

}  // namespace os
