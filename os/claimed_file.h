#pragma once
// A file claimed by this process: an advisory lock that ends with the process however it
// ends, and removal of the file from the folder it was found in, wherever that folder is now.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/error.h"
#include "os/file_identity.h"

namespace os {

/// A claim on one file. The claim is a lock the system lets go of when the claiming process
/// ends, a kill included (flock(2) on POSIX; a byte-range lock far beyond any data on Windows),
/// so a file whose claim can be taken has no live claimant. The claim also holds the folder
/// the file was found in (a descriptor on POSIX, the file's own handle on Windows): remove
/// acts on that folder even after its path has been given to something else.
class claimed_file {
 public:
  /// Claims the file at `path`, a link not followed; waits while another process holds it.
  static result<claimed_file> claim(std::string_view path);
  /// Claims the file at `path` unless another process holds a claim on it: nothing then.
  static result<std::optional<claimed_file>> claim_if_unclaimed(std::string_view path);

  claimed_file(claimed_file&& other) noexcept;
  claimed_file& operator=(claimed_file&& other) noexcept;
  claimed_file(const claimed_file&) = delete;
  claimed_file& operator=(const claimed_file&) = delete;
  /// Lets go of the claim; the file stays.
  ~claimed_file();

  /// The claimed file's identity, whatever name it has now.
  std::optional<file_identity> identity() const;
  /// Removes the claimed file from the folder it was found in (POSIX: when the name it was
  /// claimed by still names it there); the claim lasts until it is let go of.
  status remove() const;

 private:
  claimed_file(std::intptr_t file, std::intptr_t folder, std::string name)
      : file_(file), folder_(folder), name_(std::move(name)) {}
  void release() noexcept;
  static constexpr std::intptr_t none = -1;
  std::intptr_t file_ = none;    ///< descriptor or HANDLE of the file, holding the lock
  std::intptr_t folder_ = none;  ///< POSIX: descriptor of the folder; Windows: unused
  std::string name_;             ///< the last component of the path it was claimed by
};

}  // namespace os
