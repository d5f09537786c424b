#pragma once
// The slip of a settings variable's name: a variable that is set under a name close to one that
// is read, so that the one read would be taken for unset.

#include <optional>
#include <span>
#include <string_view>

#include "os/environment.h"

namespace docket {

/// The names one settings table reads.
using table_names = std::span<const std::string_view>;

/// A variable set under a slip of a name that is read: the variable as set and the name meant.
struct name_slip {
  const os::environment_variable* set = nullptr;
  std::string_view meant;
};

/// The first variable of `set` whose name is a slip of a name of `tables`: it starts with
/// DOCKET_ or INTAKE_ (in any letter case), is not itself a name of the tables (as the system
/// compares names), and, ignoring letter case, is within two edits of a name (an edit inserts,
/// removes or changes one character, or swaps two neighbours), is a prefix of one that goes on
/// past the family's prefix, or is one with more after it. A launcher variable of another target
/// (INTAKE_TARGET_..._RUNNER) is that target's and no slip, unless it differs from one of the
/// names in letter case only. The name meant is the closest (fewest edits; a prefix or an
/// extension counts as more than two), the earlier in the tables of two as close.
std::optional<name_slip> find_name_slip(std::span<const os::environment_variable> set,
                                        std::span<const table_names> tables);

/// The number of edits between `a` and `b` ignoring ASCII letter case, counted up to `most` + 1:
/// any larger count is given as `most` + 1.
std::size_t edits_between(std::string_view a, std::string_view b, std::size_t most);

}  // namespace docket
