#pragma once
// Paths and files. Paths are UTF-8 text; the Windows half converts to UTF-16 at the call.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/error.h"

namespace os {

/// The platform's path separator: '\\' on Windows, '/' on POSIX.
extern const char path_separator;

/// `base` joined with `name` by the platform's separator.
std::string join_path(std::string_view base, std::string_view name);

/// The directory part of a path (everything before the last separator).
std::string parent_path(std::string_view path);

/// The last component of a path.
std::string last_component(std::string_view path);

/// Whether a path is absolute on this platform.
bool is_absolute_path(std::string_view path);

/// The system temporary directory, as the platform reports it (may be relative): on POSIX the
/// folder `named` (TMPDIR's value, which the settings read) when it is set and not empty, else
/// /tmp; on Windows the system's own (GetTempPath), `named` aside.
result<std::string> temporary_directory(const std::optional<std::string>& named);
result<std::string> current_directory();
/// `path` as it is when absolute, else joined to the current directory.
result<std::string> absolute_path(std::string_view path);
/// The absolute path of the running executable.
result<std::string> executable_path();

/// Creates exactly one directory; an existing entry is an already_exists error.
/// On POSIX `private_to_user` gives mode 0700 instead of 0777 (before umask).
status create_directory(std::string_view path, bool private_to_user = false);
/// Creates a directory and its missing parents; an existing directory is no error.
status create_directories(std::string_view path);
/// Creates or truncates a file and writes all of `bytes` to it.
status write_file(std::string_view path, std::string_view bytes);
/// Reads a whole file.
result<std::string> read_file(std::string_view path);
/// Whether the path names a regular file (following links).
bool is_regular_file(std::string_view path);
/// Whether anything exists at the path (following links).
bool path_exists(std::string_view path);
/// Renames `from` to `to`, replacing an existing file at `to` in one step.
status rename_path(std::string_view from, std::string_view to);
/// Removes one file.
status remove_file(std::string_view path);
/// The names of the entries of a directory, without "." and "..", in no set order.
result<std::vector<std::string>> list_directory(std::string_view path);
/// Removes a directory tree. Links (junctions on Windows) inside it are removed as entries:
/// what they point at is never touched. Works without recursion and with a fixed number of
/// open descriptors or handles whatever the depth. An entry that cannot be removed is passed
/// over and the rest removed; a folder of the user's own that cannot be entered or changed is
/// made writable first. Fails with the first failure when anything is left, and then lists
/// every entry left behind, with its reason, in `left_behind` when that is given.
status remove_tree(std::string_view path, std::vector<error>* left_behind = nullptr);

/// The permission bits of a path on POSIX (e.g. 0700); nothing on Windows, which has none.
std::optional<unsigned> permission_bits(std::string_view path);

}  // namespace os
