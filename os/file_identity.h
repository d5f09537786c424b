#pragma once
// Which file a path names, by the file's identity rather than by its spelling, and what is
// found at a path itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

/// The identity of a file: its device and inode on POSIX, its volume serial number and file
/// ID on Windows. Two paths name one file exactly when their identities are equal, however
/// they are spelled: "./r", "sub/../r", doubled separators, symbolic and hard links, and on
/// Windows case, short names and "\\?\" forms.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const file_identity&, const file_identity&) = default;
};

/// The identity of the file at `path`, links followed; nothing when no file can be looked at
/// there (none exists, a folder on the way is missing, access is refused).
std::optional<file_identity> identity_of(std::string_view path);

/// The identity of what is at `path` itself, a link not followed (the link's own identity);
/// nothing when nothing can be looked at there.
std::optional<file_identity> identity_of_entry(std::string_view path);

/// What the link at `path` holds, as written (relative to the link's folder unless absolute);
/// nothing when `path` is no link or cannot be read.
std::optional<std::string> link_target(std::string_view path);

/// The identity of the file behind the process's standard output (a file, a pipe, a
/// terminal); nothing when it has none.
std::optional<file_identity> standard_output_identity();

/// What is found at a path itself, a link not followed.
enum class entry_kind {
  absent,        ///< nothing, or nothing that can be looked at
  regular_file,  ///< an ordinary file
  directory,
  link,   ///< a symbolic link (Windows: any reparse point), whatever it leads to
  other,  ///< a device, a FIFO, a socket
};

/// What is at `path`; a link is reported as a link, not as what it leads to.
entry_kind entry_kind_of(std::string_view path);

}  // namespace os
