#pragma once
// Mending what a process can inherit from whoever started it that would make its own work go
// wrong.

namespace os {

/// Call first thing in the process entry, before any file is opened or thread started.
/// On POSIX: an ignored SIGCHLD (children would be reaped unseen and every wait fail) is set
/// back to its default; and each standard descriptor 0, 1 or 2 that is closed is taken by a
/// descriptor on which every write fails, so that no file the process opens later becomes its
/// standard output or error by accident. Nothing to do on Windows.
void mend_inherited_state();

}  // namespace os
