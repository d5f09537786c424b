// Throw-away home directories with random names.

#include "support/temporary_home.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "os/debug_quote.h"
#include "os/filesystem.h"
#include "os/random.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_settlement.h"
#include "runner/run_record/run_record.h"
#include "support/kept_folder_name.h"
#include "support/kept_home.h"

namespace intake {

namespace {

/// Names drawn before giving up. Of 62^6 names a random one is almost never taken, so this many
/// taken in a row means the folder is filled with them; the call then fails rather than
/// drawing for ever.
constexpr int attempt_limit = 65536;
constexpr std::string_view name_prefix = ".tmp";
/// The name of the home inside the folder that holds it while homes may be kept.
constexpr std::string_view kept_home_name = "home";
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

/// Whether a removal worked: it succeeded, or found nothing to remove.
bool removal_worked(const os::status& removed) {
  return removed || removed.failure().kind == os::error_kind::not_found;
}

/// Whether a removal left nothing: it worked and the path is gone. On Windows a removal can
/// succeed while the folder stays, pending, until a handle closes.
bool is_gone(const os::status& removed, const std::string& path) {
  return removal_worked(removed) && !os::path_exists(path);
}

/// Removes a home and says on the case's output what could not be removed; returns whether it
/// is gone. A home that is not gone stays known, so that an early end of the process tries it
/// again: on Windows a tool that was ended a moment ago may still hold it.
bool remove_home(const std::string& path) {
  std::vector<os::error> left_behind;
  const os::status removed = os::remove_tree(path, &left_behind);
  // Still there though nothing failed: a pending removal on Windows. It stays known, without a
  // warning.
  if (removal_worked(removed)) return !os::path_exists(path);
  std::string text = "warning: the temporary home " + os::debug_quote(path) +
                     " could not be removed entirely; left behind:\n";
  for (const os::error& failure : left_behind) text += "  " + os::debug_form(failure) + "\n";
  docket::print_err(text);
  return false;
}

/// Keeps a home that may be kept, or removes it, by how its case ended: every home under `all`,
/// under `failed` that of a case that did not pass.
void finish_keeping(const std::string& folder, const std::string& path,
                    const home_settings& keeping, home_launches& launches, bool passed,
                    docket::undo_token& undo) {
  const bool wanted =
      keeping.policy == keep_policy::all || (keeping.policy == keep_policy::failed && !passed);
  // Once an early end has begun its undos nothing more is kept (the end removes the home), and
  // a home being kept is kept whole before the end removes the rest.
  docket::release_with(undo, [&] {
    if (wanted) {
      auto kept = launches.keep(keeping.destination);
      if (kept) {
        docket::print_out(*kept);
        return true;
      }
      docket::print_out("the home " + os::debug_quote(path) +
                        " could not be kept, so it is removed: " + os::debug_form(kept.failure()) +
                        "\n");
    }
    return remove_home(folder);
  });
}

/// The name of the case running on the calling thread (the thread's name outside a case) and
/// its attempt, as a folder name.
std::string case_folder_name() {
  const docket::case_settlement* settlement = docket::current_settlement();
  if (!settlement) return kept_folder_name(docket::current_thread_name(), std::nullopt);
  return kept_folder_name(settlement->case_name(), settlement->attempt());
}

}  // namespace

os::result<temporary_home> temporary_home::create(const suite_settings& suite) {
  os::result<temporary_home> made = create_home(suite.homes);
  if (made) {
    made->tool_ = suite.tool;
    made->limits_ = suite.limits;
  }
  return made;
}

os::result<temporary_home> temporary_home::create_home(const home_settings& settings) {
  if (settings.policy != keep_policy::none) {
    // Named after the case, so that a kept folder says whose it was; the random part keeps it
    // apart from the folders of other runs and other launches of the case.
    const std::string name = case_folder_name();
    os::result<temporary_home> made = create_folder_named(settings, name + "-");
    if (!made) return made;
    made->path_ = os::join_path(made->folder_, kept_home_name);
    if (auto home = os::create_directory(made->path_, true); !home) return home.failure();
    made->keeping_ = settings;
    made->launches_ = std::make_shared<home_launches>(
        home_launches{made->path_, made->folder_, name, {}, {}, {}});
    return made;
  }
  return create_folder_named(settings, std::string(name_prefix));
}

os::result<temporary_home> temporary_home::create_folder_named(const home_settings& settings,
                                                               const std::string& prefix) {
  // A test harness's scratch folder (Bazel cleans and sandboxes it) is used or refused: a home
  // made elsewhere would escape that cleaning.
  if (settings.scratch) {
    os::result<temporary_home> made = create_in_named(*settings.scratch, prefix);
    if (!made && made.failure().kind != os::error_kind::interrupted) {
      os::error failure = made.failure();
      failure.message =
          "no temporary home can be made in the folder TEST_TMPDIR names: " + failure.message;
      return failure;
    }
    return made;
  }
  auto base = os::temporary_directory(settings.temporary_folder);
  if (!base) return base.failure();
  os::result<temporary_home> made = create_in_named(*base, prefix);
  // The system's folder is the one TMPDIR names (on POSIX, when it is set and not empty): the
  // message says so, the path says which folder.
  if (!made && made.failure().kind != os::error_kind::interrupted &&
      settings.temporary_folder == *base) {
    os::error failure = made.failure();
    failure.message =
        "no temporary home can be made in the folder TMPDIR names: " + failure.message;
    return failure;
  }
  return made;
}

os::result<temporary_home> temporary_home::create_in(const std::string& base) {
  return create_in_named(base, std::string(name_prefix));
}

os::result<temporary_home> temporary_home::create_in_named(const std::string& base,
                                                           const std::string& prefix) {
  auto generator = thread_generator();
  if (!generator) return generator.failure();
  std::mt19937_64& draw = **generator;
  return create_in(base, [&draw, &prefix] {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = prefix;
    for (std::size_t i = 0; i < random_length; ++i) name += alphabet[pick(draw)];
    return name;
  });
}

os::result<temporary_home> temporary_home::create_in(
    const std::string& base, const std::function<std::string()>& draw_name) {
  auto absolute = os::absolute_path(base);
  if (!absolute) return absolute.failure();
  const std::string folder = std::move(*absolute);
  // Made and tracked while an early end is held off: it never falls between the two.
  const docket::hold_off_early_end held;
  if (!held) {
    return os::error{0, os::error_kind::interrupted,
                     "the process is ending: no temporary home is made now", folder};
  }
  os::error taken;
  for (int attempt = 0; attempt < attempt_limit; ++attempt) {
    std::string path = os::join_path(folder, draw_name());
    auto made = os::create_directory(path, true);
    if (made) {
      docket::undo_token undo =
          docket::track_undo([path] { return is_gone(os::remove_tree(path), path); },
                             docket::after_a_stop::wait_for_owner);
      return temporary_home(std::move(path), std::move(undo));
    }
    if (made.failure().kind != os::error_kind::already_exists) return made.failure();
    taken = made.failure();
  }
  taken.message = "too many temporary files exist";
  taken.path = folder;
  return taken;
}

temporary_home::temporary_home(temporary_home&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      folder_(std::exchange(other.folder_, {})),
      keeping_(std::exchange(other.keeping_, std::nullopt)),
      launches_(std::move(other.launches_)),
      tool_(std::move(other.tool_)),
      limits_(other.limits_),
      undo_(std::move(other.undo_)) {}

temporary_home& temporary_home::operator=(temporary_home&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    folder_ = std::exchange(other.folder_, {});
    keeping_ = std::exchange(other.keeping_, std::nullopt);
    launches_ = std::move(other.launches_);
    tool_ = std::move(other.tool_);
    limits_ = other.limits_;
    undo_ = std::move(other.undo_);
  }
  return *this;
}

temporary_home::~temporary_home() { release(); }

void temporary_home::release() {
  if (folder_.empty()) return;
  std::string folder = std::exchange(folder_, {});
  std::string path = std::exchange(path_, {});
  if (!keeping_) {
    docket::release_with(undo_, [&] { return remove_home(folder); });
    return;
  }
  // Whether the home is kept depends on how its case ends, which the runner settles after the
  // case's code has returned (time limits, an expected abort): the case's settlement finishes
  // the release. Outside a case, a home released while an abort unwinds counts as failed.
  auto finish = [folder = std::move(folder), path = std::move(path),
                 keeping = *std::exchange(keeping_, std::nullopt), launches = std::move(launches_),
                 undo = std::make_shared<docket::undo_token>(std::move(undo_))](
                    const docket::settled_case& how) {
    finish_keeping(folder, path, keeping, *launches, how.passed, *undo);
  };
  if (docket::case_settlement* settlement = docket::current_settlement()) {
    settlement->hand_over(std::move(finish));
  } else {
    finish(docket::settled_case{std::uncaught_exceptions() == 0});
  }
}

}  // namespace intake
