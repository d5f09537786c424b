#pragma once
// Why vell refuses what it was given: the one error of its checks and parsers of input.

#include <string>

#include "os/result.h"

namespace vell {

/// Why an argument or a body is refused, as a sentence for the user.
struct rejection {
  std::string reason;
};

/// A value read from the input, or why the input is refused.
template <class T>
using checked = os::basic_result<T, rejection>;

/// Success when the input is accepted, else why it is refused.
using verdict = os::status_of<rejection>;

}  // namespace vell
