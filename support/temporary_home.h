#pragma once
// A throw-away home directory, private to the user, removed with its contents on release.

#include <functional>
#include <string>

#include "os/error.h"

namespace intake {

/// A fresh directory ".tmpXXXXXX" in the system temporary directory, owned by one case.
/// Every live home is known to the process, so that an early end of the process (an interrupt,
/// a fail-fast stop, a failed report write, an abort) removes it too; once that has begun no
/// new home is made.
class temporary_home {
 public:
  /// Creates a home under TEST_TMPDIR when it is set, else under the system temporary
  /// directory. A TEST_TMPDIR that is empty or names no folder a home can be made in is an
  /// error that says so; the system temporary directory is not tried instead.
  static os::result<temporary_home> create();
  /// Creates a home under `base` (tests use this to control the base).
  static os::result<temporary_home> create_in(const std::string& base);
  /// Creates a home under `base`, drawing each name to try from `draw_name`
  /// (tests use this to make names collide).
  static os::result<temporary_home> create_in(const std::string& base,
                                              const std::function<std::string()>& draw_name);

  temporary_home(temporary_home&& other) noexcept;
  temporary_home& operator=(temporary_home&& other) noexcept;
  temporary_home(const temporary_home&) = delete;
  temporary_home& operator=(const temporary_home&) = delete;
  /// Removes the tree. What cannot be removed is passed over and named in a warning on the
  /// case's output; the rest is removed.
  ~temporary_home();

  const std::string& path() const { return path_; }

 private:
  explicit temporary_home(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace intake
