// Scratch folders made and removed through the os layer.

#include "testing/scratch_folder.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "os/error.h"
#include "os/filesystem.h"
#include "os/random.h"

namespace intake_testing {

namespace {

[[noreturn]] void refuse(const std::string& what, const os::error& failure) {
  throw std::runtime_error("scratch folder: " + what + ": " + os::debug_form(failure));
}

}  // namespace

// If any step throws, the destructor does not run, as the object was never fully made; creating
// the folder is therefore the last step.
scratch_folder::scratch_folder(std::string_view prefix) {
  auto base = os::temporary_directory();
  if (!base) refuse("no temporary directory", base.failure());
  std::array<std::uint8_t, 12> noise{};
  if (auto filled = os::fill_random(noise.data(), noise.size()); !filled) {
    refuse("no random name", filled.failure());
  }
  std::string name(prefix);
  // Maps each byte to a letter from a to z, for example 27 to 'b', giving twelve letters after the
  // prefix.
  for (const auto byte : noise) name += static_cast<char>('a' + byte % 26);
  path_ = os::join_path(*base, name);
  if (auto made = os::create_directory(path_); !made) refuse("not created", made.failure());
}

scratch_folder::~scratch_folder() {
  // A test may have removed the folder itself. A failed removal is ignored, since a destructor
  // must not throw.
  if (os::path_exists(path_)) (void)os::remove_tree(path_);
}

std::string scratch_folder::at(std::string_view name) const { return os::join_path(path_, name); }

}  // namespace intake_testing
