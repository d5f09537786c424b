#pragma once
// Declaring a case where it is written: the CASE form defines the case routine and records
// it, with its name, source path and the position of its name, in the process's registry.
// The suite's table is built from the registry.

#include <optional>
#include <span>
#include <string_view>

#include "runner/records/case_record.h"

namespace docket {

/// An attribute of a declaration: the case is listed and reported but not run, optionally
/// with a note saying why.
struct ignored {
  std::optional<std::string_view> note;
};

/// An attribute of a declaration: the case passes only when it aborts, and, when `text` is
/// given, only when the abort message contains it.
struct expected_abort {
  std::optional<std::string_view> text;
};

/// An attribute of a declaration: a benchmark entry. A run with --bench measures it, one
/// iteration per call of the routine, after the ordinary cases; any other run calls it once as
/// an ordinary case.
struct measure {};

/// An attribute of a documentation case that is compiled but not meant to be run: its report
/// line carries the word "compile". The runner still runs it like any other case.
struct compile_only {};

/// An attribute of a documentation case that must fail to compile: its report line carries
/// the words "compile fail". The runner still runs it like any other case.
struct expect_compile_failure {};

/// Where a declaration's fields come from: the macro's stringised name, `__FILE__` and
/// `__LINE__`, and the case routine's entry.
struct declaration_site {
  std::string_view name;
  std::string_view file;
  unsigned line = 0;
  entry_routine entry = nullptr;
};

/// The record of a declaration without attributes: the source path as abort reports show
/// it (below the project root, the platform's separators) and the name's position by the
/// declaration's layout (see CASE).
case_record declared_record(const declaration_site& site);

/// Attributes applied to a record; a kind is an attribute as it is.
inline void apply(case_record& record, docket::case_kind case_kind) {
  record.case_kind = case_kind;
}
inline void apply(case_record& record, const ignored& attribute) {
  record.ignore = true;
  record.ignore_message = attribute.note;
}
inline void apply(case_record& record, const expected_abort& attribute) {
  record.abort_expectation = attribute.text ? expectation::with_text : expectation::any;
  record.abort_text = attribute.text.value_or(std::string_view());
}
inline void apply(case_record& record, measure) { record.benchmark = true; }
inline void apply(case_record& record, compile_only) { record.compile_only = true; }
inline void apply(case_record& record, expect_compile_failure) {
  record.expects_compile_failure = true;
}

/// Adds a record to the process's registry. Only declarations call it, while the program
/// starts, on one thread.
void register_case(const case_record& record);

/// The registry as the runner's table: every declared case, ascending by name. Call it
/// once the program has started (from main); the span holds until the next registration.
std::span<const case_record> declared_cases();

/// Records one declaration when the program starts; CASE defines one for each case.
struct case_declaration {
  template <typename... Attributes>
  explicit case_declaration(const declaration_site& site, const Attributes&... attributes) {
    case_record record = declared_record(site);
    (apply(record, attributes), ...);
    register_case(record);
  }
};

/// The entry of a declared case routine: an abort passes through, a return is success.
template <void (*case_routine)()>
entry_result declared_entry() {
  case_routine();
  return os::success();
}

/// The column of a declared case's name: the declaration starts at column 1 with `CASE(`.
inline constexpr unsigned declared_name_column =
    static_cast<unsigned>(std::string_view("CASE(").size()) + 1;

}  // namespace docket

/// Declares a case: defines `void name()`, whose body follows, and records it with the
/// attributes given after the name (any of a docket::case_kind, docket::ignored{note},
/// docket::expected_abort{text}, docket::measure{}, docket::compile_only{} and
/// docket::expect_compile_failure{}, each optional).
///
/// Layout rule: the declaration starts at column 1, the name follows `CASE(` at once and the
/// whole declaration, up to its closing parenthesis, is one line. The name's column is then
/// always 6 (declared_name_column) and its line is the declaration's `__LINE__` (compilers
/// differ on `__LINE__` in a declaration that spans lines); listings and reports point there.
///
///     CASE(body_on_standard_input_is_accepted, docket::case_kind::integration) {
///       // ... docket::abort_case("what went wrong") on a failure ...
///     }
///
///     CASE(tool_without_home_aborts, docket::expected_abort{"no home"}) { ... }
///
/// Declare a case in a namespace, once; names are unique in the suite. The routine may be
/// declared beforehand (in a header, for tests that call it directly).
#define CASE(name, ...)                                                                        \
  void name();                                                                                 \
  [[maybe_unused]] static const ::docket::case_declaration name##_declaration{                 \
      ::docket::declaration_site{#name, __FILE__, __LINE__,                                    \
                                 &::docket::declared_entry<name>} __VA_OPT__(, ) __VA_ARGS__}; \
  void name()
