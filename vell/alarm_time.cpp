/*
 * Converts between a time as text and a UTC time in whole seconds. parse_due_time picks the parser
 * by the first character: text starting with '+' is an offset added to `now`, and anything else
 * must be an RFC 3339 time, whose zone is taken out. Both results pass one shared range check.
 * format_utc writes a form that parse_rfc3339 reads back, and the alarm store depends on that
 * round trip.
 */
#include "vell/alarm_time.h"

#include <array>
#include <cstdint>
#include <optional>

#include "vell/shown_text.h"

namespace vell {
namespace {

using std::chrono::seconds;

// The longest offset accepted: a hundred years of days keeps every sum far from overflow.
constexpr std::int64_t longest_offset_seconds = 36500LL * 86400LL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Reads exactly `count` digits at `at` as a number.
std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
  // Text that is too short gives nothing instead of a read past its end, so callers may ask for
  // any field before they know the length.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

checked<utc_seconds> parse_offset(std::string_view text, utc_seconds now) {
  struct unit {
    char letter;
    std::int64_t seconds;
  };
  // The order is part of the rule: the search below only moves forward through this table.
  constexpr std::array<unit, 4> units{{{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}}};
  const rejection malformed{"time offset " + quoted(text) +
                            " is not of the form +<n><unit> with units d, h, m, s "
                            "(for example +1h30m)"};
  std::size_t at = 1;  // past the '+'
  std::size_t next_unit = 0;
  std::int64_t total = 0;
  if (at == text.size()) return malformed;
  while (at < text.size()) {
    std::int64_t amount = 0;
    const std::size_t digits_start = at;
    while (at < text.size() && is_digit(text[at])) {
      amount = amount * 10 + (text[at] - '0');
      // Testing after each digit stops a long number before it can overflow. An amount within the
      // limit also fits in 64 bits once multiplied by 86400.
      if (amount > longest_offset_seconds) return rejection{"time offset is too large"};
      ++at;
    }
    // Refuses a unit without a number ("+h") and a number without a unit ("+15").
    if (at == digits_start || at == text.size()) return malformed;
    // The search starts after the last unit used. In "+1h30m" the 'h' adds 3600 and the 'm' 1800,
    // 5400 in all; in "+1h2h" the second 'h' is no longer found.
    std::size_t u = next_unit;
    while (u < units.size() && units[u].letter != text[at]) ++u;
    if (u == units.size()) return malformed;  // unknown, repeated or out-of-order unit
    total += amount * units[u].seconds;
    if (total > longest_offset_seconds) return rejection{"time offset is too large"};
    next_unit = u + 1;
    ++at;
  }
  return now + seconds(total);
}

checked<utc_seconds> parse_rfc3339(std::string_view text) {
  const rejection malformed{"time " + quoted(text) +
                            " is neither an offset like +1h nor an RFC 3339 time like "
                            "2030-05-01T08:00:00Z"};
  // YYYY-MM-DDTHH:MM:SS
  const auto year = fixed_digits(text, 0, 4);
  const auto month = fixed_digits(text, 5, 2);
  const auto day = fixed_digits(text, 8, 2);
  const auto hour = fixed_digits(text, 11, 2);
  const auto minute = fixed_digits(text, 14, 2);
  const auto second = fixed_digits(text, 17, 2);
  // The fields are tested before the separators: a present `second` proves that there are at least
  // 19 characters, so the indexes that follow are in range.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':') {
    return malformed;
  }
  std::size_t at = 19;
  // The fraction needs at least one digit, but its value is not used, so ".9" doesn't round up.
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t fraction_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == fraction_start) return malformed;
  }
  if (at == text.size()) return malformed;  // the offset is not optional
  seconds zone_offset{0};
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto zone_hour = fixed_digits(text, at + 1, 2);
    const auto zone_minute = fixed_digits(text, at + 4, 2);
    // Here too the digits come first: a present `zone_minute` proves that the ':' position exists.
    if (!zone_hour || !zone_minute || text[at + 3] != ':' || *zone_hour > 23 || *zone_minute > 59) {
      return malformed;
    }
    zone_offset = std::chrono::hours(*zone_hour) + std::chrono::minutes(*zone_minute);
    if (text[at] == '-') zone_offset = -zone_offset;
    at += 6;
  } else {
    return malformed;
  }
  if (at != text.size()) return malformed;

  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years, so 2030-02-29 is refused. A leap second written as
  // :60 is refused as well.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return rejection{"time " + quoted(text) + " names no real date and time"};
  }
  const utc_seconds local = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                            std::chrono::minutes(*minute) + seconds(*second);
  // A zone ahead of UTC is subtracted: 01:00+02:00 on 1 May is 23:00 UTC on 30 April.
  return local - zone_offset;
}

// Works for 0 to 99 only; larger values would give characters that are not digits.
void append_two_digits(std::string& out, long long value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

checked<utc_seconds> parse_due_time(std::string_view text, utc_seconds now) {
  if (text.empty()) return rejection{"time is empty"};
  auto due = text.front() == '+' ? parse_offset(text, now) : parse_rfc3339(text);
  // Stored due times have four-digit years, so that every stored time reads back.
  const utc_seconds earliest = std::chrono::sys_days(std::chrono::year(0) / 1 / 1);
  const utc_seconds past_latest = std::chrono::sys_days(std::chrono::year(10000) / 1 / 1);
  // The range is tested in UTC, after the zone is removed: 0000-01-01T00:00:00+01:00 falls an hour
  // before the earliest time and is refused, though its text shows year 0000.
  if (due && (*due < earliest || *due >= past_latest)) {
    return rejection{"time " + quoted(text) + " is outside the years 0000 to 9999 in UTC"};
  }
  return due;
}

std::string format_utc(utc_seconds when) {
  // Rounding down, not toward zero, keeps the clock part from going negative before 1970: one
  // second before the epoch becomes 1969-12-31 and 23:59:59.
  const auto day_start = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day_start};
  const std::chrono::hh_mm_ss<seconds> clock{when - day_start};
  // Padding gives the four digits the parser demands: year 33 becomes "0033". A year outside 0 to
  // 9999 would not read back.
  std::string out = std::to_string(static_cast<int>(date.year()));
  while (out.size() < 4) out.insert(out.begin(), '0');
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.month()));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.day()));
  out += 'T';
  append_two_digits(out, clock.hours().count());
  out += ':';
  append_two_digits(out, clock.minutes().count());
  out += ':';
  append_two_digits(out, clock.seconds().count());
  out += 'Z';
  return out;
}

}  // namespace vell
