// Throw-away home directories with random names.

#include "support/temporary_home.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "os/filesystem.h"
#include "os/random.h"

namespace intake {

namespace {

constexpr int attempt_limit = 65536;
constexpr std::string_view name_prefix = ".tmp";
constexpr std::size_t random_length = 6;
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Each thread draws names from its own generator, seeded once from the system's random source.
os::result<std::mt19937_64*> thread_generator() {
  thread_local std::optional<std::mt19937_64> generator;
  if (!generator) {
    std::array<std::uint32_t, 8> seed{};
    if (auto filled = os::fill_random(seed.data(), sizeof seed); !filled) return filled.failure();
    std::seed_seq sequence(seed.begin(), seed.end());
    generator.emplace(sequence);
  }
  return &*generator;
}

}  // namespace

os::result<temporary_home> temporary_home::create() {
  auto base = os::temporary_directory();
  if (!base) return base.failure();
  return create_in(*base);
}

os::result<temporary_home> temporary_home::create_in(const std::string& base) {
  auto generator = thread_generator();
  if (!generator) return generator.failure();
  std::mt19937_64& draw = **generator;
  return create_in(base, [&draw] {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name(name_prefix);
    for (std::size_t i = 0; i < random_length; ++i) name += alphabet[pick(draw)];
    return name;
  });
}

os::result<temporary_home> temporary_home::create_in(
    const std::string& base, const std::function<std::string()>& draw_name) {
  std::string folder = base;
  if (!os::is_absolute_path(folder)) {
    auto current = os::current_directory();
    if (!current) return current.failure();
    folder = os::join_path(*current, folder);
  }
  os::error taken;
  for (int attempt = 0; attempt < attempt_limit; ++attempt) {
    std::string path = os::join_path(folder, draw_name());
    auto made = os::create_directory(path, true);
    if (made) return temporary_home(std::move(path));
    if (made.failure().kind != os::error_kind::already_exists) return made.failure();
    taken = made.failure();
  }
  taken.message = "too many temporary files exist";
  taken.path = folder;
  return taken;
}

temporary_home::temporary_home(temporary_home&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

temporary_home& temporary_home::operator=(temporary_home&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)os::remove_tree(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

temporary_home::~temporary_home() {
  if (!path_.empty()) (void)os::remove_tree(path_);
}

}  // namespace intake
