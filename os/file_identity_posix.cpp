// File identities through stat(2), fstat(2) and lstat(2).

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/file_identity.h"

namespace os {

namespace {

// An inode number is unique only within its device, so both are needed to tell files apart.
file_identity identity_from(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<file_identity> identity_of(std::string_view path) {
  struct stat info {};
  // The view need not end in a NUL, so it is copied into a string for the call. A link whose
  // target is missing fails here, though identity_of_entry still finds the link itself.
  if (stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return identity_from(info);
}

std::optional<file_identity> identity_of_entry(std::string_view path) {
  struct stat info {};
  if (lstat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return identity_from(info);
}

std::optional<std::string> link_target(std::string_view path) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(std::string(path).c_str(), target.data(), target.size());
  // readlink cuts a long target short without an error, so a result that fills all 4096 bytes may
  // be incomplete and is refused; 4095 bytes is the longest accepted.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::optional<file_identity> standard_output_identity() {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
  return identity_from(info);
}

entry_kind entry_kind_of(std::string_view path) {
  struct stat info {};
  // With stat in place of lstat, the link case below could never be reached.
  if (lstat(std::string(path).c_str(), &info) != 0) return entry_kind::absent;
  if (S_ISREG(info.st_mode)) return entry_kind::regular_file;
  if (S_ISDIR(info.st_mode)) return entry_kind::directory;
  if (S_ISLNK(info.st_mode)) return entry_kind::link;
  return entry_kind::other;
}

}  // namespace os
