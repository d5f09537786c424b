// The build target on Windows. The triple is the one native Windows toolchains use, so that
// a launcher variable set for them applies to this build as well.

#include "os/target.h"

namespace os {

std::string_view target_triple() { return "x86_64-pc-windows-msvc"; }

std::string_view executable_suffix() { return ".exe"; }

}  // namespace os
