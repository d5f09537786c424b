#pragma once
// A fresh folder for one test, in the system temporary directory.

#include <string>
#include <string_view>

#include "os/error.h"

namespace intake_testing {

/// The system temporary directory as the suite finds it: os::temporary_directory of the TMPDIR
/// that the test's environment sets.
os::result<std::string> temporary_folder();

/// A folder of its own under the system temporary directory, named `prefix` and random
/// letters, removed with everything in it when this goes. Throws std::runtime_error when it
/// cannot be made, which fails the test that asked for it.
class scratch_folder {
 public:
  explicit scratch_folder(std::string_view prefix = "intake_test_");
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `name` inside the folder.
  std::string at(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace intake_testing
