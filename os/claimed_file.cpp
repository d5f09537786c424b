// What both halves of a claimed file share: handing the claim over, and letting go of it.

#include "os/claimed_file.h"

#include <utility>

namespace os {

claimed_file::claimed_file(claimed_file&& other) noexcept
    : file_(std::exchange(other.file_, none)),
      folder_(std::exchange(other.folder_, none)),
      name_(std::move(other.name_)) {}

claimed_file& claimed_file::operator=(claimed_file&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::exchange(other.file_, none);
    folder_ = std::exchange(other.folder_, none);
    name_ = std::move(other.name_);
  }
  return *this;
}

claimed_file::~claimed_file() { release(); }

}  // namespace os
