#pragma once
// Inside the os layer: which came first, a stop request or the process's decision to end on its
// own. The platform files that take stop requests ask here before they answer one.

namespace os {

/// Whether a request that has just arrived is answered: false once the process ends on its own.
/// When it returns true, stop_was_requested() is true from then on and stop_request_name()
/// is `name`, which must outlive the process (a literal).
bool begin_stop(const char* name);

}  // namespace os
