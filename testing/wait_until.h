#pragma once
// The one way a test waits for something it can only look at, not be told of: a file that
// appears, a process that is gone.

#include <chrono>
#include <functional>

namespace intake_testing {

/// Asks `condition` until it holds or `limit` has passed, pausing briefly between two asks;
/// true when it held (it is asked once more at the limit). The limit only keeps a broken
/// program from holding the test forever: a verdict never rests on how soon it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::minutes(3));

}  // namespace intake_testing
