// The gate every child start passes, shared by both platforms.

#include "os/children.h"

#include <mutex>
#include <shared_mutex>

namespace os {

namespace {

// Starts hold the gate shared; ending every child holds it alone and closes it for good.
struct child_gate {
  std::shared_mutex lock;
  bool closed = false;
};

child_gate& gate() {
  static child_gate value;
  return value;
}

}  // namespace

child_start_permit::child_start_permit() {
  gate().lock.lock_shared();
  granted_ = !gate().closed;
}

child_start_permit::~child_start_permit() { gate().lock.unlock_shared(); }

error child_start_permit::refusal() {
  return error{0, error_kind::interrupted, "the process is ending: no child is started now", ""};
}

status child_start_permit::record(std::intptr_t native, std::intptr_t control) {
  return record_child(native, control);
}

void end_all_children(std::chrono::milliseconds grace) {
  {
    std::unique_lock closing(gate().lock);
    gate().closed = true;
  }
  end_recorded_children(grace);
}

}  // namespace os
