#pragma once
// Copying a directory tree, entry by entry, links as links.

#include <string_view>

#include "os/error.h"

namespace os {

/// Copies the tree at `from` to `to`, which must not exist yet: folders, regular files with
/// their permission bits, and links as links (what they point at is never read). Works
/// without recursion whatever the depth. An entry of another kind (a FIFO, a device, a
/// socket) is not copied and fails the copy, as does the first entry that cannot be read or
/// written; what was copied until then stays for the caller to remove.
status copy_tree(std::string_view from, std::string_view to);

}  // namespace os
