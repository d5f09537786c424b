#pragma once
// Files of a small private store, written so that a crash or a concurrent writer never leaves a
// reader with a part of a file: write under a temporary name, flush to disk, then publish the
// file under its real name in one step. On POSIX what is created is private to the user
// (folders 0700, files 0600); on Windows the permissions of the parent folder apply.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// Creates a folder and its missing parents, each new one private to the user; existing folders
/// are left as they are. Each new folder's entry is flushed to disk in its parent.
status create_private_folders(std::string_view path);

/// Creates a new file private to the user (an existing one is an already_exists error), writes
/// all of `bytes` to it and flushes them to disk before closing it.
status write_new_private_file(std::string_view path, std::string_view bytes);

/// Gives the file `from` the name `to` in one step, unless `to` exists: then it fails with an
/// already_exists error and leaves both as they were. Of several callers racing for one `to`,
/// exactly one succeeds.
status publish_without_replacing(std::string_view from, std::string_view to);

/// Gives the file `from` the name `to` in one step, replacing what was there: a reader sees the
/// old file or the new one. On Windows a destination held open by another process is retried
/// for a short, bounded time before the failure is reported.
status publish_replacing(std::string_view from, std::string_view to);

/// Flushes a folder's entries (names created, renamed or removed) to disk. Nothing to do on
/// Windows, where the file system journals them itself.
status flush_folder(std::string_view path);

/// Whether a folder that is not there could be made by create_private_folders: success when the
/// nearest entry on its path that exists is a folder, or a link that leads to one. A file, a link
/// that leads nowhere or a link loop on the way is the failure, with the entry's path.
status check_folder_can_be_made(std::string_view path);

/// The first `most` bytes of a regular file of the store, or all of it when it is shorter. The
/// open follows no link and cannot block, whatever is found under the name (a FIFO, a device);
/// anything but a regular file is an invalid_input failure. Errors carry the path.
result<std::string> read_regular_file_prefix(std::string_view path, std::size_t most);

/// When the file at `path` was last written.
result<std::chrono::system_clock::time_point> last_write_time(std::string_view path);

}  // namespace os
