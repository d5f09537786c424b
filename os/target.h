#pragma once
// The platform the program was built for, by the names that tools give it.

#include <string_view>

namespace os {

/// The target triple, as launcher variables spell it: on POSIX the build's own, such as
/// "x86_64-unknown-linux-gnu"; on Windows "x86_64-pc-windows-msvc".
std::string_view target_triple();

/// What the platform adds to the name of an executable: "" or ".exe".
std::string_view executable_suffix();

}  // namespace os
