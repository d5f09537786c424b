// Scratch folders made and removed through the os layer.

#include "testing/scratch_folder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "os/environment.h"
#include "os/error.h"
#include "os/filesystem.h"
#include "os/random.h"

namespace intake_testing {

namespace {

// Never returns, so the constructor can use `*base` and go on to the next step without a branch
// for failure.
[[noreturn]] void refuse(const std::string& what, const os::error& failure) {
  throw std::runtime_error("scratch folder: " + what + ": " + os::debug_form(failure));
}

}  // namespace

os::result<std::string> temporary_folder() {
  os::path_setting named = os::get_path_variable("TMPDIR");
  // Any kind other than a path is passed on as nothing, so `named.path` is read only when it holds
  // one.
  if (named.kind != os::path_setting_kind::path) return os::temporary_directory(std::nullopt);
  return os::temporary_directory(std::move(named.path));
}

// Creating the folder is the last step: a throw skips the destructor, and no earlier step leaves
// anything to remove.
scratch_folder::scratch_folder(std::string_view prefix) {
  auto base = temporary_folder();
  if (!base) refuse("no temporary directory", base.failure());
  std::array<std::uint8_t, 12> noise{};
  if (auto filled = os::fill_random(noise.data(), noise.size()); !filled) {
    refuse("no random name", filled.failure());
  }
  std::string name(prefix);
  // Twelve lowercase letters, one per byte: 27 gives 27 % 26 = 1, so 'b'.
  for (const auto byte : noise) name += static_cast<char>('a' + byte % 26);
  path_ = os::join_path(*base, name);
  if (auto made = os::create_directory(path_); !made) refuse("not created", made.failure());
}

scratch_folder::~scratch_folder() {
  // A test may have removed the folder itself; a failed removal is dropped, as a destructor has no
  // caller to tell.
  if (os::path_exists(path_)) (void)os::remove_tree(path_);
}

std::string scratch_folder::at(std::string_view name) const { return os::join_path(path_, name); }

}  // namespace intake_testing
