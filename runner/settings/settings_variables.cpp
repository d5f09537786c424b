// The table of variables and the reading of one row.

#include "runner/settings/settings_variables.h"

#include <array>
#include <utility>

#include "os/utf8.h"
#include "runner/settings/parse_unsigned.h"

namespace docket {

std::span<const settings_variable> settings_variables() {
  using namespace variables;
  // Static, because the returned span only points at the rows and must stay valid after the call.
  // The array takes its size from the list, so a new variable needs a row here but no count to
  // adjust.
  static constexpr std::array table{threads,
                                    no_capture,
                                    shuffle,
                                    shuffle_seed,
                                    time_unit,
                                    time_integration,
                                    time_doc,
                                    worker_stack,
                                    unstable,
                                    backtrace,
                                    junit_file,
                                    json_file,
                                    total_shards,
                                    shard_index,
                                    term,
                                    msyscon,
                                    terminfo,
                                    terminfo_dirs,
                                    home,
                                    bazel_total_shards,
                                    bazel_shard_index,
                                    bazel_shard_status_file,
                                    bazel_xml_file,
                                    bazel_test_filter,
                                    bazel_premature_exit_file,
                                    bazel_fail_fast,
                                    bazel_infrastructure_failure_file,
                                    bazel_random_seed};
  return table;
}

std::optional<std::string> settings_reader::word(const settings_variable& row) const {
  os::path_setting value = lookup_(row.name);
  // Unset, not a path and not UTF-8 all end as absent here, so a caller cannot tell them apart;
  // path and bit are the readings that refuse instead.
  if (value.kind != os::path_setting_kind::path || !os::is_valid_utf8(value.path)) {
    return std::nullopt;
  }
  return std::move(value.path);
}

bool settings_reader::flag(const settings_variable& row) const {
  const std::optional<std::string> value = word(row);
  // Only the exact text `0` turns a flag off: `00`, `false` and an empty text all count as on.
  return value.has_value() && *value != "0";
}

settings_result<std::optional<std::uint64_t>> settings_reader::number(const settings_variable& row,
                                                                      source_location where) const {
  const std::optional<std::string> text = word(row);
  if (!text) return std::optional<std::uint64_t>{};
  const auto number = parse_unsigned(*text);
  // The place given by the caller is handed on, so the refusal points there and not at this line.
  if (!number) return not_as_it_should_be(row, *text, where);
  // Zero comes back as a present 0. The row's should_be is only wording for the message, so a
  // limit such as `a positive integer` has to be applied by the caller.
  return std::optional<std::uint64_t>{*number};
}

settings_result<std::optional<std::string>> settings_reader::path(const settings_variable& row,
                                                                  source_location where) const {
  os::path_setting value = lookup_(row.name);
  // Asked before the check for unset, so by the time the path is moved out a value that must be
  // refused has already left the function.
  if (std::optional<std::string> refusal =
          os::path_variable_refusal(row.name, value, row.should_be)) {
    return parse_error{std::move(*refusal), where};
  }
  // Success with an empty optional means unset, which callers must keep apart from a refusal,
  // where the result itself is false.
  if (!value.is_set()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(value.path)};
}

settings_result<bool> settings_reader::bit(const settings_variable& row,
                                           source_location where) const {
  // Read as a path so that a value which is not valid text is refused, never taken for unset.
  const os::path_setting value = lookup_(row.name);
  // Absence is settled first, so what follows deals only with a value somebody set: `1` gives
  // true, `0` gives false, and the rest falls through to the refusal.
  if (!value.is_set()) return false;
  if (value.kind == os::path_setting_kind::path && value.path == "1") return true;
  if (value.kind == os::path_setting_kind::path && value.path == "0") return false;
  return not_as_it_should_be(row, value.path, where);
}

// Suits variables whose absence is harmless: a value of another kind is passed over without a
// message. Unlike word it does not ask for UTF-8, so the bytes of a folder name are kept.
std::optional<std::string> settings_reader::path_if_any(const settings_variable& row) const {
  os::path_setting value = lookup_(row.name);
  if (value.kind != os::path_setting_kind::path) return std::nullopt;
  return std::move(value.path);
}

// The row supplies the name and the ending, and the full stop is added here, so should_be texts
// carry none. DOCKET_THREADS with `zero` gives "DOCKET_THREADS is `zero`, should be a positive
// integer."
parse_error not_as_it_should_be(const settings_variable& row, std::string_view value,
                                source_location where) {
  return parse_error{std::string(row.name) + " is `" + std::string(value) + "`, should be " +
                         std::string(row.should_be) + ".",
                     where};
}

}  // namespace docket
