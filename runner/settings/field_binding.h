#pragma once
// A row bound to the field it fills, and the fill that reads a table of such bindings in its
// order, each row's value landing in its field: no call site names either.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "runner/settings/settings_variables.h"

namespace docket {

/// What a read yields once it is not refused: the value itself, less the refusal for a reading
/// that can refuse.
template <class Value>
struct unrefused {
  using type = Value;
  static constexpr bool can_refuse = false;
};
template <class Value>
struct unrefused<settings_result<Value>> {
  using type = Value;
  static constexpr bool can_refuse = true;
};

/// The value of a read that was not refused.
template <class Value>
Value& unrefused_value(Value& read) {
  return read;
}
template <class Value>
Value& unrefused_value(settings_result<Value>& read) {
  return *read;
}

/// One row of a table and the field of a `Target` it fills.
template <class Target>
struct field_binding {
  /// Reads the row into its field of `target`; a refusal, reported at `where`, leaves the field
  /// as it was.
  std::function<os::status_of<parse_error>(const settings_reader& reader, Target& target,
                                           source_location where)>
      fill;
};

/// What a read of a row of `Reading` yields once it is not refused.
template <class Reading>
using unrefused_reading = typename unrefused<typename Reading::value>::type;

/// Whether a `Field` can hold what a row of `Reading` yields, as bind_field takes it.
template <class Field, class Reading>
inline constexpr bool holds_reading_of =
    std::is_same_v<Field, typename Reading::value> ||
    std::is_same_v<Field, unrefused_reading<Reading>> ||
    std::is_same_v<std::optional<Field>, unrefused_reading<Reading>>;

/// Binds `row` to `field`, which holds one of:
/// - what the row's reading yields once it is not refused (a refusal then stops the fill);
/// - the reading's whole value, refusal included, for a field that keeps a refusal to tell later;
/// - the value inside a reading that may yield none, for a field whose default stays when the
///   row is unset (a refusal still stops the fill).
/// A field of any other type does not compile.
template <class Reading, class Target, class Field>
field_binding<Target> bind_field(const variable<Reading>& row,
                                 Field Target::*field) requires holds_reading_of<Field, Reading> {
  using value = typename Reading::value;
  using accepted = unrefused_reading<Reading>;
  return {[&row, field](const settings_reader& reader, Target& target,
                        source_location where) -> os::status_of<parse_error> {
    value read = reader.read(row, where);
    if constexpr (std::is_same_v<Field, value>) {
      target.*field = std::move(read);
      return os::success();
    } else {
      if constexpr (unrefused<value>::can_refuse) {
        if (!read) return std::move(read.failure());
      }
      accepted& given = unrefused_value(read);
      if constexpr (std::is_same_v<Field, accepted>) {
        target.*field = std::move(given);
      } else if (given) {
        target.*field = std::move(*given);
      }
      return os::success();
    }
  }};
}

/// Fills the fields of `target` from the rows bound to them, in the table's order; the first
/// refusal, reported at `where`, ends the fill.
template <class Target, std::size_t count>
os::status_of<parse_error> fill_fields(Target& target,
                                       const std::array<field_binding<Target>, count>& bindings,
                                       const settings_reader& reader,
                                       source_location where = source_location::current()) {
  for (const field_binding<Target>& binding : bindings) {
    if (os::status_of<parse_error> filled = binding.fill(reader, target, where); !filled) {
      return filled;
    }
  }
  return os::success();
}

}  // namespace docket
