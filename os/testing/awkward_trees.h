#pragma once
// Trees that are hard to remove, made for the tests of tree removal: links out of the tree,
// chains of folders deeper than a path may be long, entries without permissions.

#include <cstddef>
#include <string_view>

#include "os/error.h"

namespace intake_testing {

/// Makes `link` a link to the directory `target` (a symbolic link on POSIX, a junction on
/// Windows, or a directory symbolic link where junctions cannot be made).
os::status create_directory_link(std::string_view target, std::string_view link);

/// Makes a chain of `levels` folders, each named `name`, the first inside `base`, however
/// long the path grows.
os::status create_directory_chain(std::string_view base, std::string_view name, std::size_t levels);

/// Takes every permission from a path on POSIX (mode 000); makes it read-only on Windows.
os::status lock_path(std::string_view path);

}  // namespace intake_testing
