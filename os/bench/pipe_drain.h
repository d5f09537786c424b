#pragma once
// The plainest way to serve a child's pipes: one loop on the calling thread. The floors that a
// capture is measured against are built on it.

#include <cstddef>
#include <span>
#include <string_view>

#include "os/error.h"
#include "os/process.h"

namespace bench_os {

/// Where the reads of a drain land. Asked once per read, which is large.
class drain_target {
 public:
  virtual ~drain_target() = default;
  /// Room for the next read from one output (0 standard output, 1 standard error); never
  /// empty.
  virtual std::span<char> room(int output) = 0;
  /// The last read from `output` filled the first `count` bytes of its room.
  virtual void took(int output, std::size_t count) = 0;
};

/// Starts a child as child_process::start does, feeds it `body` and drains both of its outputs
/// in one loop on the calling thread into `target`, then waits for it. Returns the number of
/// output bytes read. The child must read its whole input.
os::result<std::size_t> drain_child(const os::child_spec& spec, std::string_view body,
                                    drain_target& target);

}  // namespace bench_os
