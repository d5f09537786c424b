#pragma once
// The environment a child process receives, as a list of variables: what a launch's record
// holds so that the launch can be run again with exactly the same variables.

#include <vector>

#include "os/environment.h"
#include "os/process.h"

namespace os {

/// The variables a child started from `spec` receives, as child_process::start hands them on:
/// each inherited variable that no override names, in the order the environment lists them,
/// then the overrides in effect. On POSIX every byte as it is (an entry without '=' names no
/// variable and is left out); on Windows as UTF-8, without the hidden per-drive variables
/// ("=C:") and those that UTF-8 cannot carry.
std::vector<environment_variable> environment_of_child(const child_spec& spec);

}  // namespace os
