// Fuzzes vell's checks of its arguments: the due time, the alarm id and the body, through
// the public functions of their headers. The first bytes pick the current time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/byte_source.h"
#include "fuzz/fuzz_check.h"
#include "testing/utf8_check.h"
#include "vell/alarm_checks.h"
#include "vell/alarm_time.h"

namespace {

void check_time(std::string_view text, vell::utc_seconds now) {
  const auto due = vell::parse_due_time(text, now);
  if (!due) {
    fuzz::require(!due.failure().reason.empty(), "a time refused without a reason");
    return;
  }
  const vell::utc_seconds when = *due;
  const std::string written = vell::format_utc(when);
  // What vell writes as a due time, it reads back as the same time.
  const auto again = vell::parse_due_time(written, now);
  fuzz::require(again.ok(), "a due time written as text that is not read back: " + written);
  fuzz::require(*again == when, "a due time read back changed");
}

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

void check_id(std::string_view id) {
  if (!vell::accept_id(id)) return;
  fuzz::require(!id.empty() && id.size() <= 64, "an id of the wrong length accepted");
  fuzz::require(id.front() != '.' && id.front() != '-', "an id with a bad first character");
  for (const char c : id) fuzz::require(is_id_character(c), "an id with a bad character");
}

void check_body(std::string_view body) {
  const bool acceptable =
      !body.empty() && body.size() <= vell::longest_body && intake_testing::is_utf8(body);
  const vell::verdict judged = vell::accept_body(body);
  fuzz::require(judged.ok() == acceptable, "a body judged wrongly");
  fuzz::require(judged || !judged.failure().reason.empty(), "a body refused without a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::byte_source source(data, size);
  // Any second of the years 2000 to 2136.
  const vell::utc_seconds now{std::chrono::seconds(946684800 + source.number(4))};
  const std::string_view text = source.rest();
  check_time(text, now);
  check_id(text);
  check_body(text);
  if (const auto rewritten = vell::rewritten_by_shell(text))
    fuzz::require(rewritten->as_received == text, "a rewritten argument changed");
  return 0;
}
