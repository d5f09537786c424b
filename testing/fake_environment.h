#pragma once
// A stand-in for the process environment, for code that reads variables through a lookup.

#include <functional>
#include <map>
#include <string>

#include "os/environment.h"

namespace intake_testing {

/// Variables by name; every value is a path as well as text.
using fake_environment = std::map<std::string, std::string, std::less<>>;

/// Reads `variables` as the environment would be read: a name that is absent is unset.
os::path_lookup lookup_in(fake_environment variables);

}  // namespace intake_testing
