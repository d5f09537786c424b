// Writable files through open(2) and write(2).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "os/file_writer.h"
#include "os/retry_posix.h"

namespace os {

namespace {

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

namespace {

/// open(2) with `flags` for writing, retried when a signal interrupts it.
result<int> open_for_writing(std::string_view path, int flags) {
  const std::string terminated(path);
  // O_CLOEXEC keeps the descriptor from programs the process later executes. The mode 0666 matters
  // only when the file is created, and the umask then narrows it.
  const int fd = retry_on_interrupt(
      [&] { return ::open(terminated.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666); });
  if (fd < 0) {
    error failure = last_error();
    failure.path = terminated;
    return failure;
  }
  return fd;
}

}  // namespace

result<file_writer> file_writer::create(std::string_view path) {
  result<int> fd = open_for_writing(path, O_CREAT | O_TRUNC);
  if (!fd) return fd.failure();
  return file_writer(*fd);
}

result<file_writer> file_writer::create_without_waiting(std::string_view path) {
  // O_NONBLOCK stays set on the descriptor, so a later write to a full FIFO fails with EAGAIN,
  // which write_all returns as an error.
  result<int> fd = open_for_writing(path, O_CREAT | O_TRUNC | O_NONBLOCK);
  if (!fd) return fd.failure();
  return file_writer(*fd);
}

result<file_writer> file_writer::create_new(std::string_view path) {
  // O_EXCL makes the check and the creation one step, so no other process can slip a file in
  // between them.
  result<int> fd = open_for_writing(path, O_CREAT | O_EXCL | O_NOFOLLOW);
  if (!fd) return fd.failure();
  return file_writer(*fd);
}

status file_writer::write_all(std::string_view bytes) {
  // A closed or moved-from writer is refused even when there is nothing to write.
  if (handle_ == no_handle) return error_from_code(EBADF);
  while (!bytes.empty()) {
    const ssize_t written = retry_on_interrupt(
        [&] { return ::write(descriptor_of(handle_), bytes.data(), bytes.size()); });
    if (written < 0) return last_error();
    // Only what the system took is dropped: if 4 of 10 bytes were written, the next round offers
    // the other 6. After an error the earlier part stays in the file.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

status file_writer::close() {
  if (handle_ == no_handle) return success();
  // The member is cleared before the close, so even after a failure the destructor cannot close
  // the same number again, which by then may belong to another file.
  const int fd = descriptor_of(std::exchange(handle_, no_handle));
  // The descriptor is gone after close(2) even when it reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return success();
}

}  // namespace os
